#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/queue.h"
#include "platform/power/power_events.h"

namespace orva {

// The machine's sleep and wake, handed to the main queue as will-sleep and did-wake steps. While
// someone listens, sleep is delayed until the will-sleep step has run: the delay is held from
// listen() on, let go once that step is done (the machine then sleeps), and taken again on wake,
// before the did-wake step. Used on the main queue.
class SleepWakeNotices {
 public:
  struct Listener {
    std::function<void()> willSleep;
    std::function<void()> didWake;
  };

  // Why sleep waits for us, as the system's tools show it.
  static constexpr const char* kDelayReason = "closing access from outside before sleep";

  // `events` is started by listen() and is this object's alone.
  SleepWakeNotices(std::shared_ptr<PowerEvents> events, std::shared_ptr<SleepDelay> delay,
                   QueueRef mainQueue);
  // Lets go of the delay; no step runs once it has returned.
  ~SleepWakeNotices();
  SleepWakeNotices(const SleepWakeNotices&) = delete;
  SleepWakeNotices& operator=(const SleepWakeNotices&) = delete;

  // Holds the delay and starts handing the notices on. Once.
  void listen(Listener listener);

 private:
  class Relay;

  std::shared_ptr<PowerEvents> events_;
  QueueRef mainQueue_;
  std::shared_ptr<Relay> relay_;
  bool listening_ = false;
};

}  // namespace orva
