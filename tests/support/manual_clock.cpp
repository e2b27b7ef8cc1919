#include "support/manual_clock.h"

#include <algorithm>

#include "platform/dispatch/queue.h"
#include "platform/dispatch/reference_date.h"
#include "platform/dispatch/serial_queue.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;

void deliver(const std::weak_ptr<Queue>& target, const WorkItemRef& item) {
  if (auto queue = target.lock()) queue->async([item] { item->perform(); });
}

}  // namespace

// Starts well after boot and on a fixed date, so tests never depend on the day they run.
ManualClock::ManualClock()
    : uptime_(1000s),
      continuous_(1000s),
      date_(dateFromSecondsSinceReferenceDate(800'000'000).time_since_epoch()) {}

Uptime ManualClock::uptime() const {
  std::lock_guard lock(lock_);
  return Uptime(uptime_);
}

ContinuousTime ManualClock::continuous() const {
  std::lock_guard lock(lock_);
  return ContinuousTime(continuous_);
}

Date ManualClock::now() const {
  std::lock_guard lock(lock_);
  return Date(std::chrono::duration_cast<Date::duration>(date_));
}

void ManualClock::arm(std::weak_ptr<Queue> target, ClockKind kind, Duration delay,
                      WorkItemRef item) {
  if (delay <= Duration::zero()) {
    deliver(target, item);  // due now: no time has to pass
    return;
  }
  std::lock_guard lock(lock_);
  timers_.push_back(
      {kind, reading(kind) + delay, nextOrder_++, std::move(target), std::move(item)});
}

void ManualClock::attach(std::weak_ptr<Queue> queue) {
  std::lock_guard lock(lock_);
  queues_.push_back(std::move(queue));
}

void ManualClock::advance(Duration elapsed) { passTime(elapsed, true); }

void ManualClock::sleep(Duration slept) { passTime(slept, false); }

void ManualClock::setDate(Date date) {
  {
    std::lock_guard lock(lock_);
    date_ = date.time_since_epoch();
  }
  passTime(Duration::zero(), true);
}

void ManualClock::passTime(Duration amount, bool awake) {
  settle();
  Duration left = amount;
  Timer next;
  while (takeNextDue(left, awake, next)) {
    deliver(next.target, next.item);
    settle();
  }
  std::lock_guard lock(lock_);
  moveClocks(left, awake);
}

// Finds the timer that falls due first within `left`, moves the clocks up to its deadline and
// takes it out of the list.
bool ManualClock::takeNextDue(Duration& left, bool awake, Timer& next) {
  std::lock_guard lock(lock_);
  std::erase_if(timers_, [](const Timer& timer) {
    return timer.item->isCancelled() || timer.target.expired();
  });
  auto soonest = timers_.end();
  Duration soonestWait{};
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (!awake && it->kind == ClockKind::uptime) continue;
    const Duration wait = std::max(it->deadline - reading(it->kind), Duration::zero());
    if (soonest == timers_.end() || wait < soonestWait ||
        (wait == soonestWait && it->order < soonest->order)) {
      soonest = it;
      soonestWait = wait;
    }
  }
  if (soonest == timers_.end() || soonestWait > left) return false;
  moveClocks(soonestWait, awake);
  left -= soonestWait;
  next = std::move(*soonest);
  timers_.erase(soonest);
  return true;
}

void ManualClock::moveClocks(Duration amount, bool awake) {
  if (awake) uptime_ += amount;
  continuous_ += amount;
  date_ += amount;
}

Duration ManualClock::reading(ClockKind kind) const {
  switch (kind) {
    case ClockKind::uptime: return uptime_;
    case ClockKind::continuous: return continuous_;
    case ClockKind::wall: return date_;
  }
  return uptime_;
}

// The queues are looked at one after another, so work that a queue not yet looked at hands to one
// already found idle, and then ends, would slip past a single look at each. A pass therefore
// counts only when no work at all was posted while it looked.
void ManualClock::settle() {
  for (;;) {
    std::vector<std::shared_ptr<Queue>> queues;
    {
      std::lock_guard lock(lock_);
      std::erase_if(queues_, [](const auto& queue) { return queue.expired(); });
      for (const auto& weak : queues_) {
        if (auto queue = weak.lock()) queues.push_back(std::move(queue));
      }
    }
    const std::uint64_t postedBefore = workPosted(queues);
    bool allIdle = true;
    for (const auto& queue : queues) {
      auto serial = std::dynamic_pointer_cast<SerialQueue>(queue);
      if (!serial) {
        queue->sync([] {});  // cannot tell whether it is idle: one round trip will do
        continue;
      }
      if (serial->isIdle()) continue;
      allIdle = false;
      serial->sync([] {});
    }
    if (allIdle && workPosted(queues) == postedBefore) return;
  }
}

std::uint64_t ManualClock::workPosted(const std::vector<std::shared_ptr<Queue>>& queues) {
  std::uint64_t posted = 0;
  for (const auto& queue : queues) {
    if (auto serial = std::dynamic_pointer_cast<SerialQueue>(queue)) posted += serial->workPosted();
  }
  return posted;
}

std::size_t ManualClock::armedTimers() const {
  std::lock_guard lock(lock_);
  return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) {
    return !t.item->isCancelled() && !t.target.expired();
  }));
}

}  // namespace orva::test
