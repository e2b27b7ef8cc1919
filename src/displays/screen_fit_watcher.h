#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "displays/display_watch.h"
#include "displays/screen_fit_delegate.h"
#include "displays/screen_fit_displays.h"
#include "displays/screen_fit_state.h"
#include "displays/screen_fit_watch.h"
#include "platform/dispatch/async.h"
#include "platform/log/logger.h"

namespace orva {

// What happens under a fit and what the fitter makes of it: sleep and wake, a virtual display the
// system ended, displays the user changed, the check of a made fit before it is reused, and the
// wait for a display configuration that has settled before a fit is planned. Works on the state
// it is handed, on the fitter's queue; the owner brings the events there.
class ScreenFitWatcher {
 public:
  ScreenFitWatcher(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate,
                   std::shared_ptr<DisplayWatch> displayWatch, bool mainOnly);

  // Its coroutines run on the fitter's queue and hold the fitter until they end.
  const QueueRef& coroutineQueue() const { return displays_.queue(); }
  std::shared_ptr<const void> coroutineHolder() const { return delegate_.keepAlive(); }

  // `stamp`: seconds of uptime when the word was delivered; a late one is ignored.
  void willSleep(ScreenFitState& state, double stamp);
  void woke(ScreenFitState& state, double stamp);
  // The system ended the virtual display of the fit `serial` that `token` marks.
  void displayEnded(ScreenFitState& state, std::int64_t serial, std::int64_t token);
  // Displays were added or removed, or changed in another way (both empty).
  void displaysChanged(ScreenFitState& state, const std::vector<std::uint32_t>& added,
                       const std::vector<std::uint32_t>& removed);
  // A fit that stands is as it was made, or it is put back: false, once the put-back has ended.
  Async<bool> confirmAsMade(ScreenFitState& state);
  // Waits until the displays have been quiet for 0.7 s, 3 s at most.
  Async<> displaysSettled();

 private:
  static const Logger kLog;

  std::optional<ScreenFitWatch::Verdict> classifyMadeFit(const ScreenFitState& state) const;
  bool isNewPowerEvent(ScreenFitState& state, double stamp);
  void changedUnderFit(ScreenFitState& state, const ScreenFitWatch::Change& change,
                       const std::string& changeLine);
  void lookAgainNotAsMade(ScreenFitState& state);
  void lookedAgain(ScreenFitState& state);
  void giveUpNotAsMade(ScreenFitState& state);

  const ScreenFitDisplays& displays_;
  ScreenFitDelegate& delegate_;
  const std::shared_ptr<DisplayWatch> displayWatch_;
  const bool mainOnly_;
};

}  // namespace orva
