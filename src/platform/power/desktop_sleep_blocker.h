#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/power/bus_connection.h"
#include "platform/power/display_sleep_blocker.h"

namespace orva::x11 {
class XConnection;
class ScreenSaverSuspension;
}  // namespace orva::x11

namespace orva {

// Keeps a Linux desktop's display awake the three ways it may go dark: an idle inhibitor lock of
// systemd-logind on the system bus, the desktop's screen saver (org.freedesktop.ScreenSaver) on
// the session bus, and the X server's own screen saver and power saving, which blank the monitor
// under a plain window manager that offers neither service. Any one of them is enough for a hold;
// one missing is logged, never fatal. Main queue only.
class DesktopSleepBlocker final : public DisplaySleepBlocker {
 public:
  struct Options {
    // The longest any one bus call (or connecting to a bus) may take.
    std::chrono::milliseconds callTimeout{3000};
    // The X server whose screen saver user activity resets and holds suspend; empty: DISPLAY.
    std::string xDisplay;
  };

  // Who takes the locks, as logind and the desktop show it.
  static constexpr const char* kApplicationName = "ORVA";

  DesktopSleepBlocker();
  explicit DesktopSleepBlocker(Options options);
  // Ends the holds still taken.
  ~DesktopSleepBlocker() override;
  DesktopSleepBlocker(const DesktopSleepBlocker&) = delete;
  DesktopSleepBlocker& operator=(const DesktopSleepBlocker&) = delete;

  void declareUserActivity(const std::string& reason) override;
  std::uint32_t preventDisplaySleep(const std::string& reason) override;
  void release(std::uint32_t hold) override;

 private:
  struct Hold {
    int inhibitorLock = -1;  // logind keeps the lock until this descriptor is closed
    std::optional<std::uint32_t> screenSaverCookie;
  };

  // What went wrong, each logged the first time only: a desktop without a screen saver service
  // would otherwise fill the log once per session.
  enum class Problem {
    inhibitorLock,
    screenSaverInhibit,
    screenSaverRelease,
    screenSaverActivity,
    xScreenSaver,
    xScreenSaverSuspension,
  };

  std::optional<int> takeInhibitorLock(const std::string& reason);
  std::optional<std::uint32_t> inhibitScreenSaver(const std::string& reason);
  void uninhibitScreenSaver(std::uint32_t cookie);
  void simulateScreenSaverActivity();
  void resetXScreenSaver();
  bool suspendXScreenSaver();
  void end(Hold& hold);
  std::uint32_t nextHoldId();
  void logOnce(Problem problem, const BusCallError& error);
  void logOnce(Problem problem, std::string_view description, bool failure);

  Options options_;
  BusConnection systemBus_;
  // Kept open while holds last: the desktop drops a screen saver inhibit when its caller's
  // connection goes.
  BusConnection sessionBus_;
  std::unique_ptr<x11::XConnection> xServer_;
  // One for all holds: taken with the first, ended with the last.
  std::unique_ptr<x11::ScreenSaverSuspension> xSuspension_;
  std::map<std::uint32_t, Hold> holds_;
  std::uint32_t lastHoldId_ = 0;
  std::set<Problem> logged_;
};

}  // namespace orva
