#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "media/input_injector.h"
#include "media/momentum_curve.h"
#include "platform/dispatch/queue.h"

namespace orva {

// Glides on after the phone's fling the way a trackpad does: 120 times a second it asks the
// curve how far the content should have moved since the last step and scrolls the difference
// through the session's injector, as momentum scrolls. It stops by itself when the curve's speed
// is down to 1 pixel per second or after 4 seconds; the session stops it whenever new input
// makes the glide obsolete, and when it closes.
//
// Confined to the session's queue, which its timer runs on.
class ScrollMomentum : public std::enable_shared_from_this<ScrollMomentum> {
 public:
  // 120 steps a second. The session queue's timers fire on their deadline or a little after it,
  // which the glide tolerates (each step scrolls up to the curve's time of that step).
  static constexpr Duration kStepInterval = std::chrono::nanoseconds(8'333'333);
  // No glide lasts longer, whatever the curve says.
  static constexpr double kLongestGlide = 4;

  static std::shared_ptr<ScrollMomentum> make(QueueRef queue,
                                              std::shared_ptr<InputInjector> injector);
  ~ScrollMomentum();
  ScrollMomentum(const ScrollMomentum&) = delete;
  ScrollMomentum& operator=(const ScrollMomentum&) = delete;

  // Starts a glide with the fling's velocity in pixels per second, after stopping any running
  // one; a fling of 1 pixel per second or slower (or not a number) starts nothing.
  void start(double vx, double vy);
  // Ends a running glide; one that has scrolled already ends its momentum on the injector.
  void stop();
  bool isRunning() const { return timer_ != nullptr; }

 private:
  ScrollMomentum(QueueRef queue, std::shared_ptr<InputInjector> injector);

  Uptime uptime() const { return queue_->clock().uptime(); }
  void scheduleStep();
  void step();

  const QueueRef queue_;
  const std::shared_ptr<InputInjector> injector_;
  WorkItemRef timer_;
  MomentumCurve curve_;
  Uptime start_;
  double elapsed_ = 0;
  bool began_ = false;
};

}  // namespace orva
