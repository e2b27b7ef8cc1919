#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "displays/screen_fit_change_end.h"
#include "displays/screen_fit_delegate.h"
#include "displays/screen_fit_displays.h"
#include "displays/screen_fit_policy.h"
#include "displays/screen_fit_state.h"
#include "platform/dispatch/async.h"
#include "platform/log/logger.h"

namespace orva {

// Puts the screen back, wholly or in part, and keeps the pacing every display step of a fit keeps:
// steps at least 0.8 s apart, a rest after a put-back before new virtual displays, and a wait
// until dropped virtual displays have left the list. Works on the state it is handed, on the
// fitter's queue.
class ScreenFitPutBack {
 public:
  ScreenFitPutBack(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate);

  // Its coroutines run on the fitter's queue and hold the fitter until they end.
  const QueueRef& coroutineQueue() const { return displays_.queue(); }
  std::shared_ptr<const void> coroutineHolder() const { return delegate_.keepAlive(); }

  // The change that puts a standing fit back for `reason`. Started, not called: the effects
  // performed with it come first.
  Async<ScreenFitChangeEnd> restore(ScreenFitState& state, ScreenFitPolicy::Reason reason);
  // Restores the arrangement from before the fit and drops every virtual display.
  Async<> putBack(ScreenFitState& state);
  // Drops the virtual displays `ids` and leaves the arrangement as it is.
  Async<> releaseDisplays(ScreenFitState& state, std::set<std::uint32_t> ids);
  Async<> removeAll(ScreenFitState& state);
  // A fit in the making stopped at the check point `step`.
  ScreenFitChangeEnd cleared(ScreenFitState& state, const std::string& step);
  // Waits out the spacing from the last step.
  Async<> spaced(ScreenFitState& state);
  // Spaced, then rests until new virtual displays may be made.
  Async<> coolDown(ScreenFitState& state);
  // Waits until the displays `ids` are no longer listed, 3 s at most; those still listed linger.
  Async<> confirmGone(ScreenFitState& state, std::set<std::uint32_t> ids);

 private:
  static const Logger kLog;

  void logFramesAfterPutBack(const ScreenFitState& state) const;

  const ScreenFitDisplays& displays_;
  ScreenFitDelegate& delegate_;
};

}  // namespace orva
