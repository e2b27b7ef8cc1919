#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/clock.h"

namespace orva::test {

// Virtual time for tests. The clocks move only when the test says so, and timers armed on any
// queue that runs on this clock fire in deadline order as time passes; after each timer the clock
// waits until every queue has run what that timer caused, so a 60 s back-off runs in microseconds
// and in the same order as it would in real time.
class ManualClock final : public Clock {
 public:
  ManualClock();

  Uptime uptime() const override;
  ContinuousTime continuous() const override;
  Date now() const override;
  void arm(std::weak_ptr<Queue> target, ClockKind kind, Duration delay, WorkItemRef item) override;
  void attach(std::weak_ptr<Queue> queue) override;

  // Awake time passes: all three clocks move together.
  void advance(Duration elapsed);
  // The machine sleeps: the continuous clock and the date move, uptime stands still.
  void sleep(Duration slept);
  // Someone sets the wall clock; only the date moves.
  void setDate(Date date);

  // Returns once every queue on this clock has run all the work posted to it, including work
  // that work posted to other queues. Call it from the test's thread, never from a queue.
  void settle();

  std::size_t armedTimers() const;

 private:
  struct Timer {
    ClockKind kind;
    Duration deadline;  // on the timer's own clock
    std::uint64_t order;
    std::weak_ptr<Queue> target;
    WorkItemRef item;
  };

  void passTime(Duration amount, bool awake);
  bool takeNextDue(Duration& left, bool awake, Timer& next);
  void moveClocks(Duration amount, bool awake);
  Duration reading(ClockKind kind) const;
  // All the work ever posted to those of `queues` that count it.
  static std::uint64_t workPosted(const std::vector<std::shared_ptr<Queue>>& queues);

  mutable std::mutex lock_;
  Duration uptime_;
  Duration continuous_;
  Duration date_;  // since the Unix epoch
  std::vector<Timer> timers_;
  std::uint64_t nextOrder_ = 0;
  std::vector<std::weak_ptr<Queue>> queues_;
};

}  // namespace orva::test
