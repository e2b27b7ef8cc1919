#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/dispatch/queue.h"
#include "platform/power/bus_connection.h"
#include "platform/power/desktop_suspend_inhibitor.h"
#include "platform/power/power_management.h"
#include "platform/power/upower_source.h"

namespace orva {

class BusWatcher;

// Power management of a Linux desktop. Idle sleep is held off by an "idle" inhibitor lock of
// systemd-logind in "block" mode: not "sleep", which would also refuse the user's own suspend,
// and no screen saver inhibit, so the display may still go dark. The lock is the descriptor logind
// hands out, so a crash lets go of it too. A desktop's power manager suspends by its own timer
// and never asks logind's idle lock, so a hold also takes the desktop's own suspend inhibition on
// the session bus (DesktopSuspendInhibitor). Linux has no process activities: an activity is a
// token that keeps no system state. The power source is UPower's. Used on one queue, the one
// given; the logind call waits at most `callTimeout`, the desktop's are never waited for.
class SystemPowerManagement final : public PowerManagement {
 public:
  struct Options {
    // The longest the Inhibit call (or reaching the bus for it) may hold up the caller's queue.
    std::chrono::milliseconds callTimeout{3000};
  };

  // Who holds the locks, as logind lists them.
  static constexpr const char* kApplicationName = "ORVA";

  // `systemBus` watches the system bus for UPower; `sessionBus` carries the desktop's
  // inhibitions. Readings and answers arrive on `queue`.
  SystemPowerManagement(std::shared_ptr<BusWatcher> systemBus,
                        std::shared_ptr<BusWatcher> sessionBus, QueueRef queue);
  SystemPowerManagement(std::shared_ptr<BusWatcher> systemBus,
                        std::shared_ptr<BusWatcher> sessionBus, QueueRef queue, Options options);
  // Lets go of the holds still held.
  ~SystemPowerManagement() override;
  SystemPowerManagement(const SystemPowerManagement&) = delete;
  SystemPowerManagement& operator=(const SystemPowerManagement&) = delete;

  HoldResult preventIdleSleep(const std::string& name) override;
  void allowIdleSleep(std::uint32_t hold) override;
  Activity beginActivity(std::uint64_t options, const std::string& reason) override;
  void endActivity(Activity activity) override;
  void watchPowerSource(SourceHandler handler) override;
  void stopWatchingPowerSource() override;

 private:
  std::uint32_t nextHoldId();

  BusConnection systemBus_;
  UPowerSource powerSource_;
  DesktopSuspendInhibitor desktop_;
  std::map<std::uint32_t, int> holds_;  // id to the lock's descriptor
  std::uint32_t lastHoldId_ = 0;
  Activity lastActivity_ = 0;
};

}  // namespace orva
