#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "displays/screen_fit_delegate.h"
#include "displays/screen_fit_displays.h"
#include "displays/screen_fit_policy.h"
#include "displays/screen_fit_put_back.h"
#include "displays/screen_fit_state.h"
#include "platform/dispatch/queue.h"
#include "platform/log/logger.h"
#include "platform/notify/notification_bus.h"
#include "platform/power/power_events.h"
#include "values/screen_fit_size.h"

namespace orva {

// Carries out what the policy decided: the four notifications to sessions, the owner-left timer,
// the hold on sleep while a fit stands, and the put-back it asks for. Works on the state it is
// handed, on the fitter's queue; a timer that fires hands its token back to the owner's perform,
// unless the owner is gone by then.
class ScreenFitPerformer {
 public:
  // Posted on the main queue, in the order the policy's effects were performed.
  static constexpr const char* kChanged = "ORVAScreenFitChanged";  // object: optional Size
  static constexpr const char* kRevokedAtMac = "ORVAScreenFitRevokedAtMac";  // object: Uuid
  static constexpr const char* kEnded = "ORVAScreenFitEnded";  // object: Uuid; "state": uint8_t
  static constexpr const char* kRefitNeeded = "ORVAScreenFitRefitNeeded";  // object: Uuid

  ScreenFitPerformer(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate,
                     ScreenFitPutBack& putBack, std::shared_ptr<NotificationBus> bus,
                     std::shared_ptr<SleepDelay> sleepDelay);
  ScreenFitPerformer(const ScreenFitPerformer&) = delete;
  ScreenFitPerformer& operator=(const ScreenFitPerformer&) = delete;

  // Carries out `effects` in list order.
  void perform(ScreenFitState& state, const ScreenFitPolicy::Effects& effects);

 private:
  static const Logger kLog;

  // Replaces any timer before it: only the last one started counts.
  void startTimer(ScreenFitState& state, std::int64_t token, double seconds);
  void cancelTimer();
  void announce(const std::optional<ScreenFit::Size>& size);

  const ScreenFitDisplays& displays_;
  ScreenFitDelegate& delegate_;
  ScreenFitPutBack& putBack_;
  const std::shared_ptr<NotificationBus> bus_;
  const std::shared_ptr<SleepDelay> sleepDelay_;
  WorkItemRef timer_;
};

}  // namespace orva
