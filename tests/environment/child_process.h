#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orva::test {

// A program the test starts, with its standard output on a pipe the test reads line by line.
// Ended with SIGKILL (and reaped) when it is still running as the object goes.
class ChildProcess {
 public:
  // Searches the PATH when the program has no slash. Nothing when it cannot be started.
  static std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // The next line of output, or nothing when none came in time or the output ended.
  std::optional<std::string> readLine(std::chrono::milliseconds patience);
  void signal(int number);
  // The wait status once the program ended, or nothing when it still runs after `patience`.
  std::optional<int> wait(std::chrono::milliseconds patience);

 private:
  ChildProcess(pid_t pid, int output) : pid_(pid), output_(output) {}

  pid_t pid_ = -1;
  int output_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};

}  // namespace orva::test
