#include "platform/process/tool_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orva {
namespace {

class Pipe {
 public:
  Pipe() {
    if (pipe2(ends_, O_CLOEXEC) != 0) ends_[0] = ends_[1] = -1;
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool made() const { return ends_[0] >= 0; }
  int read() const { return ends_[0]; }
  int write() const { return ends_[1]; }
  void closeRead() { closeEnd(ends_[0]); }
  void closeWrite() { closeEnd(ends_[1]); }

 private:
  static void closeEnd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int ends_[2];
};

// The tool's argv: its path first, then each argument as one, ending in null. Points into the
// strings given, which must outlive the start.
std::vector<char*> argumentVector(const std::string& path,
                                  const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// An exit status as shells report it: 128 plus the signal's number when a signal ended it.
int shellStatus(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// How the child's standard error is wired.
enum class ErrorOutput { discarded, intoOutput };

// 0 with the child's id in `pid`, or the error number of the failed start. `path` is looked up on
// the PATH when it holds no slash.
int spawnChild(const std::string& path, const std::vector<std::string>& arguments,
               const Pipe& output, ErrorOutput errors, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  if (const int failed = posix_spawn_file_actions_init(&actions); failed != 0) return failed;
  posix_spawn_file_actions_adddup2(&actions, output.write(), STDOUT_FILENO);
  if (errors == ErrorOutput::intoOutput) {
    posix_spawn_file_actions_adddup2(&actions, output.write(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  auto argv = argumentVector(path, arguments);
  const int failed = posix_spawnp(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed;
}

std::optional<pid_t> spawnTool(const std::string& path, const std::vector<std::string>& arguments,
                               const Pipe& output) {
  pid_t pid = 0;
  if (spawnChild(path, arguments, output, ErrorOutput::discarded, pid) != 0) return std::nullopt;
  return pid;
}

// Reads until the tool closes its output or the deadline passes; false on the deadline.
bool readAll(int fd, std::chrono::steady_clock::time_point deadline, std::string& output) {
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const auto count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return true;
    output.append(buffer, static_cast<std::size_t>(count));
  }
}

// Reads until every writer has closed the pipe, however long that takes.
void readToTheEnd(int fd, std::string& output) {
  char buffer[4096];
  for (;;) {
    const auto count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    output.append(buffer, static_cast<std::size_t>(count));
  }
}

int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// A tool may close its output and still hang on: its exit is awaited only until the deadline.
std::optional<int> exitBefore(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    usleep(5000);
  }
}

}  // namespace

std::optional<std::string> runTool(const std::string& path,
                                   const std::vector<std::string>& arguments,
                                   std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Pipe output;
  if (!output.made()) return std::nullopt;
  const auto pid = spawnTool(path, arguments, output);
  if (!pid) return std::nullopt;
  output.closeWrite();
  std::string printed;
  std::optional<int> status;
  if (readAll(output.read(), deadline, printed)) status = exitBefore(*pid, deadline);
  if (!status) {
    kill(*pid, SIGKILL);
    (void)waitFor(*pid);
    return std::nullopt;
  }
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) return std::nullopt;
  return printed;
}

ToolTranscript runToolToTheEnd(const std::string& name, const std::vector<std::string>& arguments) {
  ToolTranscript transcript;
  Pipe output;
  if (!output.made()) {
    transcript.startFailure = std::generic_category().message(errno);
    return transcript;
  }
  pid_t pid = 0;
  if (const int failed = spawnChild(name, arguments, output, ErrorOutput::intoOutput, pid);
      failed != 0) {
    transcript.startFailure = std::generic_category().message(failed);
    return transcript;
  }
  output.closeWrite();
  readToTheEnd(output.read(), transcript.output);
  transcript.status = shellStatus(waitFor(pid));
  return transcript;
}

std::int32_t runToolForStatus(const std::filesystem::path& tool,
                              const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Descriptors opened elsewhere without O_CLOEXEC (a listening socket) must not outlive us in
  // the tool.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  const std::string path = tool.string();
  auto argv = argumentVector(path, arguments);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return shellStatus(status);
}

}  // namespace orva
