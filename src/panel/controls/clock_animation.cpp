#include "panel/controls/clock_animation.h"

#include <QPointF>
#include <algorithm>
#include <chrono>

namespace orva {
namespace {

// About one frame of a 60 Hz screen.
constexpr Duration kStep = std::chrono::milliseconds(16);

}  // namespace

ClockAnimation::ClockAnimation(QueueRef mainQueue, Duration duration, QEasingCurve curve,
                               Frame frame)
    : queue_(std::move(mainQueue)),
      duration_(duration),
      curve_(std::move(curve)),
      frame_(std::move(frame)) {}

ClockAnimation::~ClockAnimation() { stop(); }

QEasingCurve ClockAnimation::easeOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

void ClockAnimation::start() {
  stop();
  startedAt_ = queue_->clock().uptime();
  frame_(0);
  scheduleStep();
}

void ClockAnimation::stop() {
  if (pending_) pending_->cancel();
  pending_.reset();
}

void ClockAnimation::scheduleStep() {
  // The item is cancelled when this object ends, so the raw `this` never outlives it.
  pending_ = queue_->asyncAfter(kStep, [this] { step(); });
}

void ClockAnimation::step() {
  const auto elapsed = queue_->clock().uptime() - startedAt_;
  const double progress = std::clamp(
      std::chrono::duration<double>(elapsed) / std::chrono::duration<double>(duration_), 0.0, 1.0);
  if (progress >= 1) {
    pending_.reset();
    frame_(1);
    return;
  }
  frame_(curve_.valueForProgress(progress));
  scheduleStep();
}

}  // namespace orva
