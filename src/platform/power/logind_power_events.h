#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/queue.h"
#include "platform/power/power_events.h"

namespace orva {

class BusWatcher;

// Sleep and wake as systemd-logind announces them on the system bus (PrepareForSleep), and the
// monitors coming back after a sleep as the X server's power saving (DPMS) shows it. X sends no
// event when DPMS lights the monitor again, so from a sleep notice until the wake notice the
// monitor is asked once a second; at any other time nothing is asked, so a still desktop costs
// nothing. Without DPMS nobody asks and the screens' wake is never told.
class LogindPowerEvents final : public PowerEvents {
 public:
  struct Options {
    // Whether power saving has the monitor dark now. Empty: the X server's DPMS on DISPLAY.
    std::function<bool()> monitorOff;
    // Whether there is power saving to ask at all; asked once per sleep. Empty: whether the X
    // server on DISPLAY has DPMS and a monitor that takes it.
    std::function<bool()> monitorPowerKnown;
  };

  // How often the monitor is asked while a wake is awaited.
  static constexpr Duration kMonitorPollInterval = std::chrono::seconds(1);

  // `systemBus` watches the system bus. The notices, the monitor's polls (timed on its clock) and
  // the handler all run on `queue`.
  LogindPowerEvents(std::shared_ptr<BusWatcher> systemBus, QueueRef queue, Options options = {});
  // From any thread: once it has returned, the handler is not called again.
  ~LogindPowerEvents() override;
  LogindPowerEvents(const LogindPowerEvents&) = delete;
  LogindPowerEvents& operator=(const LogindPowerEvents&) = delete;

  void start(Handler handler) override;

 private:
  class Watch;
  struct Subscription;

  std::shared_ptr<BusWatcher> systemBus_;
  QueueRef queue_;
  std::shared_ptr<Watch> watch_;
  std::unique_ptr<Subscription> subscription_;  // once started
};

}  // namespace orva
