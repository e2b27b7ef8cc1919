#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "displays/display_arranger.h"
#include "displays/screen_fit_check.h"
#include "displays/screen_fit_plan.h"
#include "values/screen_fit_size.h"

namespace orva {

// One fit being made: what the plan asked for, and what its steps have done so far.
struct ScreenFitMaking {
  std::int64_t serial = 0;
  ScreenFitPlan plan;
  std::map<std::uint32_t, DisplayArranger::Original> originals;
  std::vector<ScreenFitPlan::Screen> screens;
  std::optional<std::uint32_t> only;
  ScreenFit::Size device;
  std::map<std::uint32_t, ScreenFit::Size> sizes = {};  // of each target's virtual display
  std::uint32_t mainMonitor = 0;
  ScreenFitCheck::Pairs pairs = {};  // mirrored so far
};

}  // namespace orva
