/*
 * Starts child processes with a changed environment and collects their ends. startProcess()
 * returns a pid that the caller owns and must have reaped once, through waitForExit(),
 * exitWithin() or stopProcess(). runTestInChild() builds on it: it runs this same program again
 * with a filter for one test, marks the child through an environment variable that isTestChild()
 * looks for, and returns status and output together.
 */
#include "environment/process_control.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

extern char** environ;

namespace orva::test {
namespace {

constexpr auto kChildTimeLimit = std::chrono::seconds(60);

// Inherited variables named in the changes are dropped first and then added with their new value,
// so no name appears twice. With HOME set to "/x" and DISPLAY to nullopt, the result holds
// "HOME=/x" and no DISPLAY at all.
std::vector<std::string> environmentWith(const EnvironmentChanges& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    if (!changes.contains(name)) result.push_back(variable);
  }
  for (const auto& [name, value] : changes) {
    if (value) result.push_back(name + "=" + *value);
  }
  return result;
}

// The pointers lead into the given strings, which must outlive them and stay unchanged. The
// closing null is what ends argv and envp for the spawn call.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

bool isTestChild() { return std::getenv(kChildMarker) != nullptr; }

pid_t startProcess(const std::vector<std::string>& arguments, const EnvironmentChanges& changes,
                   int input, const std::filesystem::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0) {
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Comes after the log is opened as standard output: both then share one file offset, so messages
  // and errors land in the order they were written.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);

  // A copy, since argv wants writable characters and the arguments are const.
  auto argumentTexts = arguments;
  auto environmentTexts = environmentWith(changes);
  auto argv = pointersTo(argumentTexts);
  auto envp = pointersTo(environmentTexts);
  pid_t process = -1;
  const int failed = posix_spawnp(&process, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp() returns the error instead of setting errno; the file actions are already
  // released when this throws.
  if (failed != 0) throw std::runtime_error("cannot start " + arguments.front());
  return process;
}

std::string privateRuntimeFolder(const std::filesystem::path& home) {
  const auto folder = home / "runtime";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  return folder.string();
}

// Not a pure lookup: the runtime folder is created on the way, while the config and state folders
// are only named.
EnvironmentChanges hostEnvironment(const std::filesystem::path& home, const std::string& display) {
  return {{"HOME", home.string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_STATE_HOME", (home / "state").string()},
          {"XDG_RUNTIME_DIR", privateRuntimeFolder(home)},
          {"DISPLAY", display},
          {"PULSE_SERVER", "unix:" + (home / "no-sound-server").string()}};
}

int waitForExit(pid_t process) {
  int status = 0;
  while (::waitpid(process, &status, 0) < 0) {
    // A signal handled in this process may interrupt the wait, which is then simply repeated.
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  // The shell's convention: exit(3) gives 3, an end by SIGKILL (9) gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> exitWithin(pid_t process, std::chrono::milliseconds patience) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  while (true) {
    int status = 0;
    // Looked at before the deadline, so even a patience of zero gets one look. A returned status
    // means the child is reaped, and its pid must not be waited for or signalled again, as the
    // system may reuse it.
    if (::waitpid(process, &status, WNOHANG) == process) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= giveUp) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void stopProcess(pid_t process) {
  ::kill(process, SIGTERM);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int status = 0;
  // Zero means the child still runs; its pid means that it has ended and was reaped by this very
  // call.
  while (::waitpid(process, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      ::kill(process, SIGKILL);
      ::waitpid(process, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool ChildRun::passed() const {
  // The exit status alone is not enough, since a skipped test also exits with 0; hence the search
  // for the summary of exactly one passed test and for the absence of a skip.
  return status == 0 && output.find("[  PASSED  ] 1 test.") != std::string::npos &&
         output.find("[  SKIPPED ]") == std::string::npos;
}

ChildRun runTestInChild(const std::string& test, const EnvironmentChanges& changes) {
  const TempDir dir;
  const auto log = dir / "child.log";
  auto withMarker = changes;
  // Added after the caller's changes, so they cannot remove or replace the marker.
  withMarker[kChildMarker] = "1";
  // The link names the running executable itself, whatever the working directory or argv[0] is.
  const pid_t process = startProcess(
      {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test},
      withMarker, -1, log);
  // A child stuck in a call that should have given up is a failure, not a hung test program.
  const auto giveUp = std::chrono::steady_clock::now() + kChildTimeLimit;
  int status = 0;
  bool overran = false;
  while (::waitpid(process, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > giveUp) {
      overran = true;
      ::kill(process, SIGKILL);
      ::waitpid(process, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child killed for overrunning gives 128 + 9 = 137, so passed() is false for it. The log is
  // read only after the child has been reaped, when its own writing is over.
  ChildRun run{WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), {}};
  std::ifstream file(log);
  run.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  if (overran) run.output += "\n(stopped: still running after the time limit)\n";
  return run;
}

}  // namespace orva::test
