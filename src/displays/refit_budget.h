#pragma once

#include <vector>

#include "platform/dispatch/clock.h"

namespace orva {

// How often a standing fit may be made again because the monitors changed under it: at most three
// refits in any 60 seconds, so monitors that keep flickering cannot keep the screens reconfiguring.
// Times are uptime, so a wall clock set back cannot stretch the window.
struct RefitBudget {
  enum class Verdict {
    leaveQuietly,  // exhausted, and that was said before
    leave,         // exhausted for the first time: say so and leave the fit as it is
    refit,         // within the budget; this refit is counted
    putBack,       // exhausted while a fitted monitor is gone: give the fit up
  };

  // A refused ask is not counted, so the window reopens 60 seconds after the oldest counted refit.
  Verdict decide(Uptime now, bool fittedScreenGone);

  std::vector<Uptime> asks;  // refits allowed in the last 60 seconds, oldest first
  // The budget was found exhausted and that was said; only a fresh budget (a new fit) clears it.
  bool spent = false;

  friend bool operator==(const RefitBudget&, const RefitBudget&) = default;
};

}  // namespace orva
