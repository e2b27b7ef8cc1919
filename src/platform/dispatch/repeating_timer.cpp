/*
 * Each beat arms the next one after it ends, with lock_ guarding the due time, the pending item
 * and the cancelled flag.
 */
#include "platform/dispatch/repeating_timer.h"

#include "platform/dispatch/repeating_schedule.h"

namespace orva {

std::shared_ptr<RepeatingTimer> RepeatingTimer::start(QueueRef queue, Duration first,
                                                      Duration interval, Work beat) {
  std::shared_ptr<RepeatingTimer> timer(
      new RepeatingTimer(std::move(queue), interval, std::move(beat)));
  // Held until pending_ is set, as the first beat may fire meanwhile.
  std::lock_guard guard(timer->lock_);
  timer->due_ = timer->queue_->clock().uptime() + first;
  timer->arm(first);
  return timer;
}

RepeatingTimer::RepeatingTimer(QueueRef queue, Duration interval, Work beat)
    : queue_(std::move(queue)), interval_(interval), beat_(std::move(beat)) {}

void RepeatingTimer::cancel() {
  std::lock_guard guard(lock_);
  cancelled_ = true;
  if (pending_) pending_->cancel();
  pending_.reset();
}

void RepeatingTimer::arm(Duration delay) {
  pending_ = queue_->asyncAfter(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->fire();
  });
}

void RepeatingTimer::fire() {
  {
    std::lock_guard guard(lock_);
    if (cancelled_) return;
  }
  // Runs unlocked so the beat can call cancel() itself, hence the second check after it.
  beat_();
  std::lock_guard guard(lock_);
  if (cancelled_) return;
  const Uptime now = queue_->clock().uptime();
  // Last due at 10 s, interval 2 s, now 15 s: the next is 16 s, armed with 1 s.
  due_ = RepeatingSchedule::nextDue(due_, interval_, now);
  arm(due_ - now);
}

}  // namespace orva
