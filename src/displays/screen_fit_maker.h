#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "displays/display_arranger.h"
#include "displays/screen_fit_change_end.h"
#include "displays/screen_fit_check.h"
#include "displays/screen_fit_delegate.h"
#include "displays/screen_fit_displays.h"
#include "displays/screen_fit_making.h"
#include "displays/screen_fit_mirror_step.h"
#include "displays/screen_fit_plan.h"
#include "displays/screen_fit_put_back.h"
#include "displays/screen_fit_state.h"
#include "displays/screen_fit_steps.h"
#include "displays/screen_fit_virtual_maker.h"
#include "displays/screen_fit_way_out.h"
#include "platform/dispatch/async.h"
#include "platform/log/logger.h"
#include "values/screen_fit_size.h"

namespace orva {

// Makes a fit: one virtual display per monitor to fit (the virtual maker), then one mirror step
// per monitor, each checked before the next (the mirror step), then the whole arrangement checked
// once more. Careful rather than fast: every change is spaced from the last, the policy is asked
// at fixed check points whether the fit is still wanted, and every way out that ends without a
// fit (the way out) leaves the user's arrangement as it was. Works on the state it is handed, on
// the fitter's queue.
class ScreenFitMaker {
 public:
  using Making = ScreenFitMaking;

  ScreenFitMaker(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate,
                 ScreenFitPutBack& putBack);

  // Its coroutines run on the fitter's queue and hold the fitter until they end.
  const QueueRef& coroutineQueue() const { return displays_.queue(); }
  std::shared_ptr<const void> coroutineHolder() const { return delegate_.keepAlive(); }

  // The change that makes the fit. Started, not called: the request stores it before it runs.
  Async<ScreenFitChangeEnd> make(ScreenFitState& state, Making making);

  // The plan's line in the log.
  std::string describe(const ScreenFitState& state, const ScreenFitPlan& plan,
                       const std::map<std::uint32_t, DisplayArranger::Original>& originals,
                       ScreenFit::Size device) const;

 private:
  static const Logger kLog;

  Async<ScreenFitChangeEnd> makeFit(ScreenFitState& state, Making& making);
  std::vector<ScreenFitSteps::Step> planSteps(const ScreenFitState& state,
                                              const Making& making) const;
  Async<ScreenFitChangeEnd> finish(ScreenFitState& state, Making& making, Uptime start);

  const ScreenFitDisplays& displays_;
  ScreenFitDelegate& delegate_;
  ScreenFitPutBack& putBack_;
  ScreenFitWayOut wayOut_;
  ScreenFitVirtualMaker virtuals_;
  ScreenFitMirrorStep mirrorStep_;
};

}  // namespace orva
