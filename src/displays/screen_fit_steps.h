#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "displays/screen_fit_layout.h"
#include "values/screen_fit_size.h"

namespace orva {

// A fit of several monitors is made one monitor per reconfiguration, each checked before the next:
// these are those steps, planned in advance.
namespace ScreenFitSteps {

struct Step {
  std::uint32_t physical = 0;  // the monitor this step fits
  // The whole arrangement after this step, by the displays as they are before mirroring.
  std::map<std::uint32_t, ScreenFitLayout::Rect> frames;
  // The monitors fitted by this step and the ones before it, at their virtual size in `frames`.
  std::set<std::uint32_t> grown;
  // Where the virtual displays of monitors still to come wait, by their monitor.
  std::map<std::uint32_t, ScreenFitLayout::Rect> parked;

  // The origins of the one mirror transaction that applies this step, by display, given each
  // monitor's virtual display. A virtual display, as mirror master, takes its grown monitor's
  // place; a grown monitor whose virtual display is not known gets none and stays where it is.
  std::map<std::uint32_t, ScreenFitLayout::Rect> origins(
      const std::map<std::uint32_t, std::uint32_t>& virtuals) const;

  friend bool operator==(const Step&, const Step&) = default;
};

// `screens` holds every display at its current frame and its size after the whole fit; `waiting`
// the virtual displays made ahead of their step, by monitor (none when each is made just before
// its step). The steps follow the final layout's order, the anchor first.
std::vector<Step> plan(const std::vector<ScreenFitLayout::Screen>& screens,
                       const std::set<std::uint32_t>& targets,
                       const std::optional<std::map<std::uint32_t, ScreenFit::Size>>& waiting);

}  // namespace ScreenFitSteps
}  // namespace orva
