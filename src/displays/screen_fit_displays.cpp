/*
 * Reads the displays, the clock and the window counts for the parts of the fitter. mainDisplay,
 * displayNow and screenName each ask the services for a layout again, so two answers in a row may
 * differ; observe and mainOf work on a list of screens the caller already has, which lets both
 * judge the same moment.
 */
#include "displays/screen_fit_displays.h"

#include <chrono>
#include <utility>

#include "displays/virtual_display.h"
#include "platform/log/logger.h"

namespace orva {

const Logger ScreenFitDisplays::kLog(LogCategory::screenfit);

namespace {

constexpr auto kWindowsLater = std::chrono::seconds(2);

// "1:4 2:0", the windows on each screen; "none" when there is no screen.
std::string windowCensusText(const DisplayArranger& arranger) {
  std::string text;
  for (const auto& [id, windows] : arranger.windowCensus()) {
    if (!text.empty()) text += " ";
    text += std::to_string(id) + ":" + std::to_string(windows);
  }
  return text.empty() ? "none" : text;
}

}  // namespace

// Members are initialized in the order of their declaration, so arranger_ must stay declared after
// services_: it is built from the member, as the parameter has been moved from by then.
ScreenFitDisplays::ScreenFitDisplays(QueueRef queue, QueueRef displayQueue,
                                     std::shared_ptr<DisplayServices> services)
    : queue_(std::move(queue)),
      displayQueue_(std::move(displayQueue)),
      services_(std::move(services)),
      arranger_(services_) {}

Uptime ScreenFitDisplays::now() const { return queue_->clock().uptime(); }

double ScreenFitDisplays::secondsSince(Uptime then) const {
  return std::chrono::duration<double>(now() - then).count();
}

std::int64_t ScreenFitDisplays::millisecondsSince(Uptime then) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now() - then).count();
}

std::uint32_t ScreenFitDisplays::mainDisplay() const {
  const auto layout = services_->layout();
  // 0 stands for no main display when the layout cannot be read.
  return layout ? layout->mainID : 0;
}

std::optional<DisplayServices::Display> ScreenFitDisplays::displayNow(std::uint32_t display) const {
  const auto layout = services_->layout();
  if (!layout) return std::nullopt;
  const auto* found = layout->find(display);
  if (!found) return std::nullopt;
  // Returned as a copy, because the layout that was searched ends with this call.
  return *found;
}

std::string ScreenFitDisplays::screenName(std::uint32_t display) const {
  const auto found = displayNow(display);
  return found ? found->name : std::string();
}

void ScreenFitDisplays::logWindows(const std::string& moment) const {
  kLog.notice("windows by screen ({}): {}", moment, windowCensusText(arranger_));
}

void ScreenFitDisplays::logWindowsLater(const std::string& moment) const {
  // Logged even by a fitter that is gone by then: it only reads the windows.
  queue_->asyncAfter(
      kWindowsLater,
      [arranger = arranger_, moment] {
        // Works on copies of the arranger and the text and on the static log, never on `this`,
        // which may be destroyed before the two seconds are over.
        kLog.notice("windows by screen ({}): {}", moment, windowCensusText(arranger));
      },
      ClockKind::continuous);
}

std::vector<ScreenFitPlan::Observed> ScreenFitDisplays::observe(
    const std::vector<DisplayArranger::ScreenState>& screens) {
  std::vector<ScreenFitPlan::Observed> observed;
  observed.reserve(screens.size());
  for (const auto& screen : screens) {
    // A screen without an original mode stays in the list with an empty mode; leaving it out would
    // make the checks report it as gone.
    std::optional<ScreenFitPlan::Mode> mode;
    if (screen.original)
      mode = ScreenFitPlan::Mode{screen.original->points, screen.original->scale};
    observed.push_back({
        .id = screen.id,
        .mode = mode,
        .mirrors = screen.mirrors,
        .inMirrorSet = screen.inMirrorSet,
        .ourVendor = screen.vendor == VirtualDisplay::vendorID(),
    });
  }
  return observed;
}

std::uint32_t ScreenFitDisplays::mainOf(const std::vector<DisplayArranger::ScreenState>& screens) {
  for (const auto& screen : screens) {
    if (screen.isMain) return screen.id;
  }
  // No screen was marked as main, for instance because the list is empty.
  return 0;
}

}  // namespace orva
