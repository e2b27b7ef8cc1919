#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "displays/screen_fit_change_end.h"
#include "displays/screen_fit_check.h"
#include "displays/screen_fit_delegate.h"
#include "displays/screen_fit_displays.h"
#include "displays/screen_fit_making.h"
#include "displays/screen_fit_put_back.h"
#include "displays/screen_fit_state.h"
#include "displays/screen_fit_steps.h"
#include "displays/screen_fit_way_out.h"
#include "platform/dispatch/async.h"
#include "platform/log/logger.h"

namespace orva {

// One mirror step of a fit: the monitor's virtual display takes its mode, then one mirror
// transaction puts it in the monitor's place and moves the others to their step's origins, and
// the step is looked at until it checks out. Every change is spaced from the last and the policy
// is asked before each whether the fit is still wanted. Works on the state it is handed, on the
// fitter's queue.
class ScreenFitMirrorStep {
 public:
  // How long a mirror step took to check out, and what the last look found.
  struct Settling {
    ScreenFitCheck::Verdict verdict;
    std::int64_t milliseconds = 0;
  };

  ScreenFitMirrorStep(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate,
                      ScreenFitPutBack& putBack, ScreenFitWayOut& wayOut);

  // Its coroutines run on the fitter's queue and hold the fitter until they end.
  const QueueRef& coroutineQueue() const { return displays_.queue(); }
  std::shared_ptr<const void> coroutineHolder() const { return delegate_.keepAlive(); }

  // Takes `step`, the one labelled `label` ("2/3"); how the making ended when it ended there,
  // none when it goes on. A mirrored step is added to the making's pairs.
  Async<std::optional<ScreenFitChangeEnd>> take(ScreenFitState& state, ScreenFitMaking& making,
                                                ScreenFitSteps::Step step, std::string label);
  // Looks until the mirrored `pairs` check out, as often as the settling allows.
  Async<Settling> settled(ScreenFitCheck::Pairs pairs, ScreenFitCheck::Ids ours,
                          std::uint32_t mainMonitor);

 private:
  static const Logger kLog;

  Async<std::optional<ScreenFitChangeEnd>> giveVirtualItsMode(ScreenFitState& state,
                                                              ScreenFitMaking& making,
                                                              const ScreenFitState::Slot& slot,
                                                              const std::string& label);
  // The settled step checked once more: every display it moved must stand at its origin.
  ScreenFitCheck::Verdict placed(Settling settling, const ScreenFitMaking& making,
                                 const std::map<std::uint32_t, ScreenFitLayout::Rect>& origins,
                                 const std::vector<std::uint32_t>& moved) const;

  const ScreenFitDisplays& displays_;
  ScreenFitDelegate& delegate_;
  ScreenFitPutBack& putBack_;
  ScreenFitWayOut& wayOut_;
};

}  // namespace orva
