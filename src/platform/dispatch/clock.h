#pragma once

#include <chrono>
#include <memory>

#include "platform/dispatch/work_item.h"

namespace orva {

class Queue;

using Duration = std::chrono::nanoseconds;

// Time since boot that stands still while the machine sleeps (CLOCK_MONOTONIC).
struct UptimeClockTag {};
using Uptime = std::chrono::time_point<UptimeClockTag, Duration>;

// Time since boot that keeps counting through sleep (CLOCK_BOOTTIME).
struct ContinuousClockTag {};
using ContinuousTime = std::chrono::time_point<ContinuousClockTag, Duration>;

// A wall-clock date; the user or the network may move it.
using Date = std::chrono::system_clock::time_point;

enum class ClockKind { uptime, continuous, wall };

// The three clocks this program measures time on, and the timers that run on them. Services take
// their clock from the queue they run on, so a test can swap in virtual time for all of them.
class Clock {
 public:
  virtual ~Clock() = default;

  virtual Uptime uptime() const = 0;
  virtual ContinuousTime continuous() const = 0;
  virtual Date now() const = 0;

  // Posts `item` to `target` once `delay` has passed on the clock of `kind`. A target that is
  // gone by then, or a cancelled item, gets nothing.
  virtual void arm(std::weak_ptr<Queue> target, ClockKind kind, Duration delay,
                   WorkItemRef item) = 0;

  // Tells the clock about a queue that runs on it (a virtual clock waits for its queues).
  virtual void attach(std::weak_ptr<Queue> /*queue*/) {}
};

// The machine's own clocks, shared by every queue that is not given another one.
std::shared_ptr<Clock> systemClock();

}  // namespace orva
