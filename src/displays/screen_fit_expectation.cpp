/*
 * Derives the expected arrangement from the plan's screens, leaving out the fit's own and leftover
 * displays, so that what remains is the user's monitors.
 */
#include "displays/screen_fit_expectation.h"

#include <algorithm>

namespace orva {

ScreenFitExpectation::ScreenFitExpectation(const std::vector<ScreenFitPlan::Screen>& screens,
                                           std::map<std::uint32_t, std::uint32_t> pairs)
    : pairs(std::move(pairs)) {
  std::vector<const ScreenFitPlan::Screen*> real;
  for (const auto& screen : screens) {
    if (!screen.ours && !screen.leftover) real.push_back(&screen);
  }
  for (const auto* screen : real) {
    // The first entry for an id wins; a duplicate leaves its mode unchanged.
    monitors.try_emplace(screen->id, ScreenFitPlan::Mode{screen->points, screen->scale});
    if (screen->mirrored) mirroredByUser.insert(screen->id);
  }
  // The parameter was moved from in the initialiser, so this must read the member.
  for (const auto& [physical, virtualID] : this->pairs) ours.insert(virtualID);

  const auto flagged = std::find_if(
      real.begin(), real.end(), [](const ScreenFitPlan::Screen* screen) { return screen->isMain; });
  if (flagged != real.end()) {
    main = (*flagged)->id;
  } else if (!monitors.empty()) {
    main = monitors.begin()->first;  // the lowest id
  }
}

}  // namespace orva
