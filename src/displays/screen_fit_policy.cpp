#include "displays/screen_fit_policy.h"

#include <algorithm>

namespace orva {

ScreenFitPolicy::Key::Key(std::vector<Target> targets) : targets(std::move(targets)) {
  std::stable_sort(this->targets.begin(), this->targets.end(),
                   [](const Target& a, const Target& b) { return a.display < b.display; });
}

ScreenFit::Size ScreenFitPolicy::Key::size(std::optional<std::uint32_t> display) const {
  if (targets.empty()) return {};
  if (display) {
    const auto match = std::find_if(targets.begin(), targets.end(), [&](const Target& target) {
      return target.display == *display;
    });
    if (match != targets.end()) return match->size;
  }
  return targets.front().size;
}

}  // namespace orva
