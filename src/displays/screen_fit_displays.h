#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "displays/display_arranger.h"
#include "displays/screen_fit_plan.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/display_services.h"
#include "platform/log/logger.h"

namespace orva {

// The displays as the screen fitter's parts read and change them: reads on the fitter's queue,
// changes on the display queue, and the time on the fitter's clock.
class ScreenFitDisplays {
 public:
  ScreenFitDisplays(QueueRef queue, QueueRef displayQueue,
                    std::shared_ptr<DisplayServices> services);

  const QueueRef& queue() const { return queue_; }
  const QueueRef& displayQueue() const { return displayQueue_; }
  const std::shared_ptr<DisplayServices>& services() const { return services_; }
  const DisplayArranger& arranger() const { return arranger_; }

  Uptime now() const;
  double secondsSince(Uptime then) const;
  // Truncated, as log lines give them.
  std::int64_t millisecondsSince(Uptime then) const;

  std::vector<DisplayArranger::ScreenState> screens() const { return arranger_.screens(); }
  // One read of the screens as the checks see them.
  std::vector<ScreenFitPlan::Observed> observed() const { return observe(screens()); }
  std::uint32_t mainDisplay() const;
  std::optional<DisplayServices::Display> displayNow(std::uint32_t display) const;
  // The desktop's name for the display; empty when it gives none.
  std::string screenName(std::uint32_t display) const;

  // "windows by screen (moment): 1:4 2:0" in the log, now or 2 s later.
  void logWindows(const std::string& moment) const;
  void logWindowsLater(const std::string& moment) const;

  static std::vector<ScreenFitPlan::Observed> observe(
      const std::vector<DisplayArranger::ScreenState>& screens);
  static std::uint32_t mainOf(const std::vector<DisplayArranger::ScreenState>& screens);

 private:
  static const Logger kLog;

  const QueueRef queue_;
  const QueueRef displayQueue_;
  const std::shared_ptr<DisplayServices> services_;
  const DisplayArranger arranger_;
};

}  // namespace orva
