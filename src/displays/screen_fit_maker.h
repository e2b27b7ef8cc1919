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
#include "displays/screen_fit_plan.h"
#include "displays/screen_fit_put_back.h"
#include "displays/screen_fit_state.h"
#include "displays/screen_fit_steps.h"
#include "platform/dispatch/async.h"
#include "platform/log/logger.h"
#include "values/screen_fit_size.h"

namespace orva {

// Makes a fit: one virtual display per monitor to fit, then one mirror step per monitor, each
// checked before the next, then the whole arrangement checked once more. Careful rather than
// fast: every change is spaced from the last, the policy is asked at fixed check points whether
// the fit is still wanted, and every way out that ends without a fit leaves the user's arrangement
// as it was. Works on the state it is handed, on the fitter's queue.
class ScreenFitMaker {
 public:
  // One fit being made.
  struct Making {
    std::int64_t serial = 0;
    ScreenFitPlan plan;
    std::map<std::uint32_t, DisplayArranger::Original> originals;
    std::vector<ScreenFitPlan::Screen> screens;
    std::optional<std::uint32_t> only;
    ScreenFit::Size device;
    std::map<std::uint32_t, ScreenFit::Size> sizes = {};  // of each target's virtual display
    std::uint32_t mainMonitor = 0;
    ScreenFitCheck::Pairs pairs = {};  // mirrored so far
  };
  enum class MadeVirtual { made, refused, neverOnline };
  // How long a mirror step took to check out, and what the last look found.
  struct Settling {
    ScreenFitCheck::Verdict verdict;
    std::int64_t milliseconds = 0;
  };

  ScreenFitMaker(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate,
                 ScreenFitPutBack& putBack);

  // Its coroutines run on the fitter's queue and hold the fitter until they end.
  const QueueRef& coroutineQueue() const { return displays_.queue(); }
  std::shared_ptr<const void> coroutineHolder() const { return delegate_.keepAlive(); }

  // The change that makes the fit. Started, not called: the request stores it before it runs.
  Async<ScreenFitChangeEnd> make(ScreenFitState& state, Making making);

  // The virtual display for `monitor`, the `index`th of `count`, held in a new slot once made.
  Async<MadeVirtual> makeVirtual(ScreenFitState& state, std::uint32_t monitor, std::int64_t index,
                                 std::int64_t count, ScreenFit::Size size,
                                 DisplayArranger::Original original, std::uint32_t serial,
                                 std::int64_t fit);
  // The plan's line in the log.
  std::string describe(const ScreenFitState& state, const ScreenFitPlan& plan,
                       const std::map<std::uint32_t, DisplayArranger::Original>& originals,
                       ScreenFit::Size device) const;
  // Looks until the mirrored `pairs` check out, forty times at most.
  Async<Settling> settled(ScreenFitCheck::Pairs pairs, ScreenFitCheck::Ids ours,
                          std::uint32_t mainMonitor);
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

  Async<ScreenFitChangeEnd> makeFit(ScreenFitState& state, Making& making);
  Async<std::optional<ScreenFitChangeEnd>> makeVirtualDisplays(ScreenFitState& state,
                                                               Making& making);
  std::vector<ScreenFitSteps::Step> planSteps(const ScreenFitState& state,
                                              const Making& making) const;
  Async<std::optional<ScreenFitChangeEnd>> mirrorStep(ScreenFitState& state, Making& making,
                                                      ScreenFitSteps::Step step, std::string label);
  Async<std::optional<ScreenFitChangeEnd>> giveVirtualItsMode(ScreenFitState& state, Making& making,
                                                              const ScreenFitState::Slot& slot,
                                                              const std::string& label);
  Async<ScreenFitChangeEnd> finish(ScreenFitState& state, Making& making, Uptime start);
  // Counted, and twice for a fit of one display switches screen fit off.
  void countTrouble(ScreenFitState& state, std::int64_t virtualDisplays);

  const ScreenFitDisplays& displays_;
  ScreenFitDelegate& delegate_;
  ScreenFitPutBack& putBack_;
};

}  // namespace orva
