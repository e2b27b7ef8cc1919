#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "displays/screen_fit_check.h"
#include "displays/screen_fit_expectation.h"
#include "displays/screen_fit_plan.h"

namespace orva {

// Tells, after a display change under a made fit, whether the user changed the monitors, the fit
// no longer holds, or all is as made.
namespace ScreenFitWatch {

// Display ids in ascending order.
struct Change {
  std::vector<std::uint32_t> added = {};
  std::vector<std::uint32_t> removed = {};
  std::vector<std::uint32_t> modes = {};     // monitors showing another mode than expected
  std::vector<std::uint32_t> mirrored = {};  // monitors whose mirroring by the user changed
  bool fittedGone = false;                   // a fitted monitor is among the removed
  friend bool operator==(const Change&, const Change&) = default;
};

struct Verdict {
  struct Changed {
    Change change;
    friend bool operator==(const Changed&, const Changed&) = default;
  };
  // The monitors are as planned, but the fit does not hold.
  struct NotAsMade {
    std::vector<ScreenFitCheck::Fault> faults;
    friend bool operator==(const NotAsMade&, const NotAsMade&) = default;
  };
  struct AsMade {
    friend bool operator==(const AsMade&, const AsMade&) = default;
  };

  static Verdict changed(Change change) { return {Changed{std::move(change)}}; }
  static Verdict notAsMade(std::vector<ScreenFitCheck::Fault> faults) {
    return {NotAsMade{std::move(faults)}};
  }
  static Verdict asMade() { return {AsMade{}}; }

  std::variant<Changed, NotAsMade, AsMade> value;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

// `main` is the main display now.
Verdict classify(const std::vector<ScreenFitPlan::Observed>& observed, std::uint32_t main,
                 const ScreenFitExpectation& expected);

}  // namespace ScreenFitWatch
}  // namespace orva
