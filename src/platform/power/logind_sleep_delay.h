#pragma once

#include <chrono>
#include <string>

#include "platform/power/bus_connection.h"
#include "platform/power/power_events.h"

namespace orva {

// Holds off sleep through a "delay" inhibitor lock of systemd-logind on the system bus: when
// sleep is asked for, logind tells everyone (PrepareForSleep) and waits until the lock is let go,
// or its own limit passes. A lock logind refuses is logged once and leaves nothing held; the
// machine then simply sleeps on time. Used on one queue; a call waits at most `callTimeout`.
class LogindSleepDelay final : public SleepDelay {
 public:
  struct Options {
    // The longest the Inhibit call (or reaching the bus for it) may hold up the caller's queue.
    std::chrono::milliseconds callTimeout{3000};
  };

  // Who holds the lock, as logind shows it.
  static constexpr const char* kApplicationName = "ORVA";

  LogindSleepDelay();
  explicit LogindSleepDelay(Options options);
  // Lets go of a lock still held.
  ~LogindSleepDelay() override;
  LogindSleepDelay(const LogindSleepDelay&) = delete;
  LogindSleepDelay& operator=(const LogindSleepDelay&) = delete;

  void hold(const std::string& why) override;
  void release() override;
  bool held() const override;

 private:
  void logFailure(const BusCallError& error);

  BusConnection systemBus_;
  int lock_ = -1;  // logind keeps the lock until this descriptor is closed
  // Without logind (no systemd, a container) every hold fails alike: the log hears of it once.
  bool failureLogged_ = false;
};

}  // namespace orva
