#pragma once

#include <optional>

#include "displays/screen_fit_policy.h"

namespace orva {

// How a change of the screen (making a fit or putting the screen back) ended.
struct ScreenFitChangeEnd {
  enum class Kind { stopped, fitted, failed, restored, stale };
  Kind kind = Kind::failed;
  ScreenFitPolicy::Stop stop = ScreenFitPolicy::Stop::ownerLeft;  // when stopped

  static ScreenFitChangeEnd stopped(ScreenFitPolicy::Stop stop) { return {Kind::stopped, stop}; }
  static ScreenFitChangeEnd of(Kind kind) { return {kind, ScreenFitPolicy::Stop::ownerLeft}; }

  // What the end means for a session that waited for it and holds no fit; none: plan again.
  std::optional<ScreenFitPolicy::Outcome> outcome() const;

  friend bool operator==(const ScreenFitChangeEnd&, const ScreenFitChangeEnd&) = default;
};

}  // namespace orva
