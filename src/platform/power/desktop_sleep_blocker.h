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
}

namespace orva {

// Keeps a Linux desktop's display awake the two ways desktops listen to: an idle inhibitor lock
// of systemd-logind on the system bus, and the desktop's screen saver (org.freedesktop.ScreenSaver)
// on the session bus. Either one is enough for a hold; neither being there is logged, never fatal.
// Main queue only.
class DesktopSleepBlocker final : public DisplaySleepBlocker {
 public:
  struct Options {
    // The longest any one bus call (or connecting to a bus) may take.
    std::chrono::milliseconds callTimeout{3000};
    // The X server whose screen saver user activity resets; empty: DISPLAY.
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
  };

  std::optional<int> takeInhibitorLock(const std::string& reason);
  std::optional<std::uint32_t> inhibitScreenSaver(const std::string& reason);
  void uninhibitScreenSaver(std::uint32_t cookie);
  void simulateScreenSaverActivity();
  void resetXScreenSaver();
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
  std::map<std::uint32_t, Hold> holds_;
  std::uint32_t lastHoldId_ = 0;
  std::set<Problem> logged_;
};

}  // namespace orva
