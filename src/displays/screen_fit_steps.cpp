#include "displays/screen_fit_steps.h"

namespace orva::ScreenFitSteps {

namespace {

// Monitors not fitted yet keep the size they have now.
std::vector<ScreenFitLayout::Screen> screensAfter(
    const std::vector<ScreenFitLayout::Screen>& screens, const std::set<std::uint32_t>& grown) {
  std::vector<ScreenFitLayout::Screen> answer = screens;
  for (auto& screen : answer) {
    if (!grown.contains(screen.id)) screen.size = {screen.old.width, screen.old.height};
  }
  return answer;
}

std::vector<ScreenFitLayout::ParkItem> stillWaiting(
    const std::vector<std::uint32_t>& later,
    const std::optional<std::map<std::uint32_t, ScreenFit::Size>>& waiting) {
  std::vector<ScreenFitLayout::ParkItem> items;
  if (!waiting) return items;
  for (const auto id : later) {
    const auto made = waiting->find(id);
    if (made != waiting->end()) items.push_back({id, made->second});
  }
  return items;
}

}  // namespace

std::map<std::uint32_t, ScreenFitLayout::Rect> Step::origins(
    const std::map<std::uint32_t, std::uint32_t>& virtuals) const {
  std::map<std::uint32_t, ScreenFitLayout::Rect> answer;
  for (const auto& [id, rect] : frames) {
    if (!grown.contains(id)) {
      answer[id] = rect;
      continue;
    }
    const auto virtualDisplay = virtuals.find(id);
    if (virtualDisplay != virtuals.end()) answer[virtualDisplay->second] = rect;
  }
  // Parked frames go last, so they win over a frame that names the same display.
  for (const auto& [physical, rect] : parked) {
    const auto virtualDisplay = virtuals.find(physical);
    if (virtualDisplay != virtuals.end()) answer[virtualDisplay->second] = rect;
  }
  return answer;
}

std::vector<Step> plan(const std::vector<ScreenFitLayout::Screen>& screens,
                       const std::set<std::uint32_t>& targets,
                       const std::optional<std::map<std::uint32_t, ScreenFit::Size>>& waiting) {
  const auto final = ScreenFitLayout::arrange(screens);
  std::vector<std::uint32_t> stepOrder;
  for (const auto id : final.order) {
    if (targets.contains(id)) stepOrder.push_back(id);
  }

  std::vector<Step> steps;
  std::set<std::uint32_t> grown;
  for (std::size_t k = 0; k < stepOrder.size(); ++k) {
    grown.insert(stepOrder[k]);
    auto frames = ScreenFitLayout::arrange(screensAfter(screens, grown)).frames;
    const std::vector<std::uint32_t> later(stepOrder.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                                           stepOrder.end());
    std::vector<ScreenFitLayout::Rect> beside;
    for (const auto& [id, rect] : frames) beside.push_back(rect);
    auto parked = ScreenFitLayout::park(stillWaiting(later, waiting), beside);
    steps.push_back({stepOrder[k], std::move(frames), grown, std::move(parked)});
  }
  return steps;
}

}  // namespace orva::ScreenFitSteps
