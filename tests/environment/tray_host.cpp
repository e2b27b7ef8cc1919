#include "environment/tray_host.h"

#include <sys/wait.h>

#include <X11/Xlib.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "environment/process_control.h"

namespace orva::x11::test {
namespace {

// The server tells nobody when a selection gets an owner unless asked through XFIXES; a look
// every few milliseconds costs one round trip.
constexpr std::chrono::milliseconds kLookEvery{20};

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

bool hasEnded(pid_t process) {
  int status = 0;
  return ::waitpid(process, &status, WNOHANG) == process;
}

}  // namespace

TrayHost::TrayHost(const std::string& displayName, const std::filesystem::path& log) {
  try {
    pid_ = orva::test::startProcess({"trayer", "--edge", "top", "--align", "right", "--widthtype",
                                     "pixel", "--width", "200", "--height", "24"},
                                    {{"DISPLAY", displayName}}, -1, log);
  } catch (const std::runtime_error&) {
    return;
  }
  ready_ = waitForSelection(displayName);
}

TrayHost::~TrayHost() {
  if (pid_ > 0) orva::test::stopProcess(pid_);
}

bool TrayHost::waitForSelection(const std::string& displayName) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(displayName.c_str()));
  if (!display) return false;
  // The tray of the screen the program's windows go to: "_NET_SYSTEM_TRAY_S" and its number.
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display.get()));
  const Atom selection = XInternAtom(display.get(), name.c_str(), False);
  const auto deadline = std::chrono::steady_clock::now() + kStartPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    if (XGetSelectionOwner(display.get(), selection) != None) return true;
    if (hasEnded(pid_)) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(kLookEvery);
  }
  return false;
}

}  // namespace orva::x11::test
