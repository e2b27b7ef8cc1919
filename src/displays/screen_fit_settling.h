#pragma once

#include <chrono>

#include "platform/dispatch/clock.h"

namespace orva {

// A mirrored display takes a moment to report what it became, so a mirror step is looked at until
// it checks out: every 50 ms, forty times at most. The last look's verdict stands, and the pause
// after a last look that failed is waited out too, so the step's time counts it.
struct ScreenFitSettling {
  static constexpr int kLooks = 40;
  static constexpr Duration kPause = std::chrono::milliseconds(50);

  enum class Next {
    settled,          // the look checked out: done at once
    pauseThenLook,    // look again after the pause
    pauseThenGiveUp,  // that was the last look: the pause, and its verdict stands
  };

  // After look number `look` (the first is 1), which found the step `ok` or not.
  static Next afterLook(int look, bool ok);
};

}  // namespace orva
