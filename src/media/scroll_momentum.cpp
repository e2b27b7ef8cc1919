#include "media/scroll_momentum.h"

#include <algorithm>

namespace orva {

std::shared_ptr<ScrollMomentum> ScrollMomentum::make(QueueRef queue,
                                                     std::shared_ptr<InputInjector> injector) {
  return std::shared_ptr<ScrollMomentum>(new ScrollMomentum(std::move(queue), std::move(injector)));
}

ScrollMomentum::ScrollMomentum(QueueRef queue, std::shared_ptr<InputInjector> injector)
    : queue_(std::move(queue)), injector_(std::move(injector)) {}

ScrollMomentum::~ScrollMomentum() {
  if (timer_) timer_->cancel();
}

void ScrollMomentum::start(double vx, double vy) {
  stop();
  auto curve = MomentumCurve::forVelocity(vx, vy);
  if (!curve) return;
  curve_ = *curve;
  start_ = uptime();
  elapsed_ = 0;
  began_ = false;
  scheduleStep();
}

void ScrollMomentum::stop() {
  if (!timer_) return;
  timer_->cancel();
  timer_ = nullptr;
  if (began_) injector_->momentumScroll(0, 0, MomentumPhase::end);
  began_ = false;
}

// Steps fall on a fixed grid from the glide's start, so late firings never shift the ones after
// them; a step missed while the queue was busy is not made up, the next one covers its distance.
void ScrollMomentum::scheduleStep() {
  const Duration sinceStart = uptime() - start_;
  const auto nextStep = sinceStart / kStepInterval + 1;
  const Duration delay = start_ + nextStep * kStepInterval - uptime();
  timer_ = queue_->asyncAfter(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->timer_) self->step();
  });
}

void ScrollMomentum::step() {
  const double limit = std::min(kLongestGlide, curve_.duration);
  const double now = std::chrono::duration<double>(uptime() - start_).count();
  const double t = std::min(limit, now);
  const MomentumCurve::Vector delta = curve_.displacement(elapsed_, t);
  elapsed_ = t;
  if (delta.x != 0 || delta.y != 0) {
    injector_->momentumScroll(delta.x, delta.y,
                              began_ ? MomentumPhase::continues : MomentumPhase::begin);
    began_ = true;
  }
  if (t >= limit) {
    stop();
  } else {
    scheduleStep();
  }
}

}  // namespace orva
