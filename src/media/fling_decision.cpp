/*
 * Keeps one flag between calls: an ended scroll sets it, a beginning gesture clears it, and the
 * next fling uses it up.
 */
#include "media/fling_decision.h"

namespace orva {

bool FlingDecision::noteScroll(ScrollPhase phase) {
  switch (phase) {
    case ScrollPhase::began:
    case ScrollPhase::mayBegin: awaitingMomentumDecision_ = false; return true;
    case ScrollPhase::ended: awaitingMomentumDecision_ = true; return false;
    case ScrollPhase::none:
    case ScrollPhase::changed:
    case ScrollPhase::cancelled: return false;
  }
  return false;
}

FlingDecision::Outcome FlingDecision::decide(double vx, double vy, bool modifierHeld) {
  const bool due = awaitingMomentumDecision_;
  // Cleared before any return, so a second fling after the same gesture is no longer due and can
  // only stop a glide.
  awaitingMomentumDecision_ = false;
  // Written so that a velocity that is not a number counts as moving.
  const bool moving = !(vx == 0) || !(vy == 0);
  if (moving && !due) return Outcome::stopGlide;
  if (moving && !modifierHeld) return Outcome::glide;
  return due ? Outcome::endMomentum : Outcome::stopGlide;
}

}  // namespace orva
