#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "displays/screen_fit_plan.h"

namespace orva {

// What the arrangement must look like while a made fit stands; every later display change is
// judged against it.
struct ScreenFitExpectation {
  ScreenFitExpectation() = default;
  // From the plan's screens and the pairs made (physical id → virtual id).
  ScreenFitExpectation(const std::vector<ScreenFitPlan::Screen>& screens,
                       std::map<std::uint32_t, std::uint32_t> pairs);

  // Each physical monitor with the mode it is expected to show (a fitted one's from before).
  std::map<std::uint32_t, ScreenFitPlan::Mode> monitors;
  std::map<std::uint32_t, std::uint32_t> pairs;
  std::set<std::uint32_t> ours;            // the fit's virtual displays
  std::set<std::uint32_t> mirroredByUser;  // in a mirror set of the user's when the fit was planned
  // The monitor that must be main, or stand behind the main display; 0 without any monitor.
  std::uint32_t main = 0;

  friend bool operator==(const ScreenFitExpectation&, const ScreenFitExpectation&) = default;
};

}  // namespace orva
