#pragma once

#include <QEasingCurve>
#include <functional>

#include "platform/dispatch/queue.h"

namespace orva {

// A short animation that reads the time from the main queue's clock and steps on that queue, so
// it runs in virtual time wherever the queue's clock is virtual.
class ClockAnimation {
 public:
  // Gets the eased value, 0 at the start and 1 at the end; the last call is always 1.
  using Frame = std::function<void(double eased)>;

  ClockAnimation(QueueRef mainQueue, Duration duration, QEasingCurve curve, Frame frame);
  ~ClockAnimation();
  ClockAnimation(const ClockAnimation&) = delete;
  ClockAnimation& operator=(const ClockAnimation&) = delete;

  // Starts again from the beginning, dropping a run under way.
  void start();
  void stop();
  bool isRunning() const { return pending_ != nullptr; }

  // The ease-out the panel animates its changes with: the cubic Bézier (0, 0, 0.58, 1).
  static QEasingCurve easeOut();

 private:
  void step();
  void scheduleStep();

  QueueRef queue_;
  Duration duration_;
  QEasingCurve curve_;
  Frame frame_;
  Uptime startedAt_{};
  WorkItemRef pending_;
};

}  // namespace orva
