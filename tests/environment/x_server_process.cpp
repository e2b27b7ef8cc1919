#include "environment/x_server_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace orva::x11::test {
namespace {

constexpr int kDisplayFd = 3;
constexpr auto kStartLimit = std::chrono::seconds(20);

// The server writes the display number and a line feed once it accepts connections.
std::string readDisplayNumber(int pipe) {
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd waiting{pipe, POLLIN, 0};
    if (poll(&waiting, 1, 100) <= 0) continue;
    char character = 0;
    if (read(pipe, &character, 1) != 1) return {};
    if (character == '\n') return number;
    number.push_back(character);
  }
  return {};
}

}  // namespace

XServerProcess::XServerProcess(std::vector<std::string> arguments) {
  int ends[2];
  if (arguments.empty() || pipe2(ends, O_CLOEXEC) != 0) return;
  // Everything the child needs is made before fork: a child of a threaded process may only
  // call what is safe after fork until it executes the server.
  arguments.insert(arguments.begin() + 1, {"-displayfd", std::to_string(kDisplayFd)});
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) _exit(127);
    if (ends[1] == kDisplayFd) {
      fcntl(kDisplayFd, F_SETFD, 0);
    } else {
      dup2(ends[1], kDisplayFd);  // the copy does not close on exec
    }
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, STDIN_FILENO);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  if (pid_ > 0) {
    const std::string number = readDisplayNumber(ends[0]);
    if (!number.empty()) displayName_ = ":" + number;
  }
  close(ends[0]);
}

XServerProcess::~XServerProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace orva::x11::test
