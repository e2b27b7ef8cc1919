#pragma once

#include <memory>
#include <mutex>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/work_item.h"

namespace orva {

// Work repeated on one queue until cancelled, keeping to the schedule of its first deadline
// (RepeatingSchedule): a late beat pushes no later one back, and missed beats are skipped. The
// armed work holds the timer only weakly, so a timer nobody keeps stops.
class RepeatingTimer : public std::enable_shared_from_this<RepeatingTimer> {
 public:
  // The first beat comes after `first`, the next ones every `interval`.
  static std::shared_ptr<RepeatingTimer> start(QueueRef queue, Duration first, Duration interval,
                                               Work beat);

  // Once this has returned no beat starts; a beat under way finishes. Any thread, also the
  // beat itself.
  void cancel();

 private:
  RepeatingTimer(QueueRef queue, Duration interval, Work beat);

  void arm(Duration delay);  // with the lock held
  void fire();

  const QueueRef queue_;
  const Duration interval_;
  const Work beat_;
  std::mutex lock_;
  bool cancelled_ = false;
  Uptime due_{};
  WorkItemRef pending_;
};

using RepeatingTimerRef = std::shared_ptr<RepeatingTimer>;

}  // namespace orva
