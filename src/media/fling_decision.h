#pragma once

#include "protocol/message_enums.h"

namespace orva {

// Decides what the phone's fling means. When the phone's scroll gesture ends, the phone sends
// the finger's velocity next: a glide follows only when that velocity is not zero, it follows
// an ended gesture, and no modifier key is held; a zero fling (or one under a modifier) closes
// the gesture's momentum at once; a fling without an ended gesture before it only stops a glide.
class FlingDecision {
 public:
  enum class Outcome {
    glide,        // ScrollMomentum::start with the velocity (it stops a running glide first)
    stopGlide,    // ScrollMomentum::stop
    endMomentum,  // ScrollMomentum::stop, then the injector's momentumScroll(0, 0, end)
  };

  // Notes the phase of every scroll message. True for a gesture that begins (began or may
  // begin): a running glide is obsolete and must stop before the scroll is posted.
  bool noteScroll(ScrollPhase phase);

  // The phone's fling velocity in pixels per second, and whether the injector holds a modifier.
  Outcome decide(double vx, double vy, bool modifierHeld);

  // A gesture has ended and its fling has not come yet.
  bool awaitingMomentumDecision() const { return awaitingMomentumDecision_; }

 private:
  bool awaitingMomentumDecision_ = false;
};

}  // namespace orva
