#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace orva::x11::test {

// An X server a test starts for itself: the program is told to pick a free display number and
// write it to a pipe (-displayfd), which this waits for; its output goes nowhere. Ended with
// SIGTERM when this object goes, or by the kernel when the test process dies.
class XServerProcess {
 public:
  // `arguments` begin with the program ("Xvfb", "Xorg"); -displayfd is added after it.
  explicit XServerProcess(std::vector<std::string> arguments);
  ~XServerProcess();
  XServerProcess(const XServerProcess&) = delete;
  XServerProcess& operator=(const XServerProcess&) = delete;

  // Empty when the server did not start.
  const std::string& displayName() const { return displayName_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string displayName_;
};

}  // namespace orva::x11::test
