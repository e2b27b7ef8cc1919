#include "environment/private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace orva::x11::test {
namespace {

constexpr int kDisplayFd = 3;
constexpr auto kStartLimit = std::chrono::seconds(20);

// Xvfb writes the display number and a line feed once it accepts connections.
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

PrivateXServer::PrivateXServer(int width, int height, int depth,
                               const std::vector<std::string>& extraArguments) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return;
  // Everything the child needs is made before fork: a child of a threaded process may only
  // call what is safe after fork until it executes the server.
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  std::vector<std::string> arguments = {"Xvfb",     "-displayfd", std::to_string(kDisplayFd),
                                        "-screen",  "0",          screen,
                                        "-noreset", "-nolisten",  "tcp"};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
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
    execvp("Xvfb", argv.data());
    _exit(127);
  }
  close(ends[1]);
  if (pid_ > 0) {
    const std::string number = readDisplayNumber(ends[0]);
    if (!number.empty()) displayName_ = ":" + number;
  }
  close(ends[0]);
}

PrivateXServer::~PrivateXServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
}

}  // namespace orva::x11::test
