/*
 * Runs the ip tool as a child process and manages network namespaces through it. Creating,
 * deleting and configuring a namespace all end in runIp, which turns the exit status and the
 * printed text into a test assertion result. Entering a namespace does without the tool: the
 * thread opens the entry under /run/netns and switches to it.
 */
#include "network_namespace.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

extern char** environ;

namespace orva::test {
namespace {

// Root's PATH usually has sbin, a CI runner's may not.
std::string ipTool() {
  // The first executable path wins; the bare name at the end leaves the search to posix_spawnp and
  // PATH.
  for (const char* path : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "ip";
}

std::string commandLine(const std::vector<std::string>& arguments) {
  std::string line = "ip";
  for (const auto& argument : arguments) line += " " + argument;
  return line;
}

std::string readAll(int fd) {
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const auto count = read(fd, chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return text;
    text.append(chunk.data(), static_cast<std::size_t>(count));
  }
}

}  // namespace

testing::AssertionResult runIp(const std::vector<std::string>& arguments) {
  const auto tool = ipTool();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return testing::AssertionFailure() << "no pipe";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 lose close-on-exec, so the child keeps its two outputs while the
  // original pipe ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // readAll stops at end of file, which comes only once no write end is open, so the parent's own
  // must be closed first.
  close(output[1]);
  // Reading comes before waitpid: a child blocked on a full pipe would never exit.
  const auto printed = readAll(output[0]);
  close(output[0]);
  if (spawned != 0) return testing::AssertionFailure() << commandLine(arguments) << ": no ip tool";

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << commandLine(arguments) << ": " << printed;
}

bool canMakeNamespaces() { return geteuid() == 0; }

NetworkNamespace::NetworkNamespace(std::string name)
    : name_(std::move(name)), made_(testing::AssertionFailure()) {
  (void)runIp({"netns", "delete", name_});
  made_ = runIp({"netns", "add", name_});
}

NetworkNamespace::~NetworkNamespace() {
  if (made_) (void)runIp({"netns", "delete", name_});
}

testing::AssertionResult NetworkNamespace::ip(const std::vector<std::string>& arguments) const {
  // The option goes before the object, as in ip -n <name> link set lo up.
  std::vector<std::string> all{"-n", name_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return runIp(all);
}

// setns moves only the calling thread, which is why `inside` gives the reading a thread of its own.
bool NetworkNamespace::enterOnThisThread() const {
  const auto path = "/run/netns/" + name_;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool entered = setns(fd, CLONE_NEWNET) == 0;
  // The thread stays in the namespace without the descriptor.
  close(fd);
  return entered;
}

}  // namespace orva::test
