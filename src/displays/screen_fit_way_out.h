#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "displays/screen_fit_change_end.h"
#include "displays/screen_fit_check.h"
#include "displays/screen_fit_delegate.h"
#include "displays/screen_fit_displays.h"
#include "displays/screen_fit_put_back.h"
#include "displays/screen_fit_state.h"
#include "platform/dispatch/async.h"
#include "platform/log/logger.h"

namespace orva {

// The ways a fit in the making ends without a fit, each leaving the user's arrangement as it was
// before: the monitors changed under it, a check found it wrong, or it is no longer wanted. Works
// on the state it is handed, on the fitter's queue.
class ScreenFitWayOut {
 public:
  ScreenFitWayOut(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate,
                  ScreenFitPutBack& putBack);

  // Its coroutines run on the fitter's queue and hold the fitter until they end.
  const QueueRef& coroutineQueue() const { return displays_.queue(); }
  std::shared_ptr<const void> coroutineHolder() const { return delegate_.keepAlive(); }

  // The monitors changed before a mirror: cleans up, and the request plans again.
  Async<ScreenFitChangeEnd> stale(ScreenFitState& state, std::string why, bool mirroredAny);
  // A check found the fit wrong at `at`: everything is put back and the trouble counted.
  Async<ScreenFitChangeEnd> wentWrong(ScreenFitState& state, std::string at,
                                      std::vector<ScreenFitCheck::Fault> faults);
  // The fit is no longer wanted at a check point after the virtual displays were made.
  Async<ScreenFitChangeEnd> stoppedMidway(ScreenFitState& state, ScreenFitCheck::Pairs pairs,
                                          std::string text);

 private:
  static const Logger kLog;

  const ScreenFitDisplays& displays_;
  ScreenFitDelegate& delegate_;
  ScreenFitPutBack& putBack_;
};

}  // namespace orva
