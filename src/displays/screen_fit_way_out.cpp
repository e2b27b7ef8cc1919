#include "displays/screen_fit_way_out.h"

#include <utility>

#include "displays/screen_fit_log_text.h"

namespace orva {

const Logger ScreenFitWayOut::kLog(LogCategory::screenfit);

ScreenFitWayOut::ScreenFitWayOut(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate,
                                 ScreenFitPutBack& putBack)
    : displays_(displays), delegate_(delegate), putBack_(putBack) {}

Async<ScreenFitChangeEnd> ScreenFitWayOut::stale(ScreenFitState& state, std::string why,
                                                 bool mirroredAny) {
  kLog.notice("the monitors changed before the mirror ({}): planning again", why);
  if (mirroredAny) {
    co_await putBack_.putBack(state);
  } else {
    co_await putBack_.removeAll(state);
  }
  // Read after the cleanup: a stop that came meanwhile ends the request instead of a new plan.
  const auto stop = state.policy.stop;
  state.failed();
  co_return stop ? ScreenFitChangeEnd::stopped(*stop)
                 : ScreenFitChangeEnd::of(ScreenFitChangeEnd::Kind::stale);
}

Async<ScreenFitChangeEnd> ScreenFitWayOut::wentWrong(ScreenFitState& state, std::string at,
                                                     std::vector<ScreenFitCheck::Fault> faults) {
  const auto virtualDisplays = static_cast<std::int64_t>(state.slots.size());
  kLog.error("mirror went wrong at {} ({}): putting everything back ({} virtual displays)", at,
             ScreenFitLogText::faults(faults), virtualDisplays);
  co_await putBack_.putBack(state);
  state.trouble.wentWrong(displays_.now(), virtualDisplays);
  if (state.trouble.switchesOff()) {
    kLog.error("a mirror went wrong twice: screen fit off until the app restarts");
    delegate_.turnOff();
  }
  co_return state.failed();
}

Async<ScreenFitChangeEnd> ScreenFitWayOut::stoppedMidway(ScreenFitState& state,
                                                         ScreenFitCheck::Pairs pairs,
                                                         std::string text) {
  if (pairs.empty()) {
    co_await putBack_.removeAll(state);
    text += ": virtual displays removed";
  } else {
    co_await putBack_.putBack(state);
    text += ": screen put back";
  }
  co_return putBack_.cleared(state, text);
}

}  // namespace orva
