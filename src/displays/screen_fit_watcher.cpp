#include "displays/screen_fit_watcher.h"

#include <chrono>
#include <type_traits>
#include <utility>

#include "displays/screen_fit_log_text.h"

namespace orva {

const Logger ScreenFitWatcher::kLog(LogCategory::screenfit);

namespace {

constexpr double kLookAgainSeconds = 1.0;
constexpr auto kQuietFor = std::chrono::milliseconds(700);
constexpr auto kLongestSettleWait = std::chrono::seconds(3);
constexpr auto kSettlePause = std::chrono::milliseconds(100);

}  // namespace

ScreenFitWatcher::ScreenFitWatcher(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate,
                                   std::shared_ptr<DisplayWatch> displayWatch, bool mainOnly)
    : displays_(displays),
      delegate_(delegate),
      displayWatch_(std::move(displayWatch)),
      mainOnly_(mainOnly) {}

bool ScreenFitWatcher::isNewPowerEvent(ScreenFitState& state, double stamp) {
  if (state.latePowerEvent(stamp)) {
    kLog.info("ignored a late sleep or wake word");
    return false;
  }
  state.lastPowerEvent = stamp;
  return true;
}

void ScreenFitWatcher::willSleep(ScreenFitState& state, double stamp) {
  if (!isNewPowerEvent(state, stamp)) return;
  kLog.info("Mac going to sleep");
  delegate_.perform(state.policy.willSleep());
}

void ScreenFitWatcher::woke(ScreenFitState& state, double stamp) {
  // Only requests are refused while asleep; the fitter makes nothing of its own on waking.
  if (isNewPowerEvent(state, stamp)) state.policy.asleep = false;
}

void ScreenFitWatcher::displayEnded(ScreenFitState& state, std::int64_t serial,
                                    std::int64_t token) {
  if (state.released.erase(token) > 0) {
    kLog.info("virtual display ended after its removal (serial {})", serial);
    return;
  }
  const auto effects = state.policy.displayEnded(serial);
  if (serial != state.policy.serial) {
    kLog.info("ignored the end of an older virtual display (serial {})", serial);
  } else if (!effects.empty() || state.policy.stop == ScreenFitPolicy::Stop::displayEnded) {
    kLog.error("macOS ended a virtual display (serial {})", serial);
  } else {
    kLog.info("virtual display ended while not fitted (serial {})", serial);
  }
  delegate_.perform(effects);
}

std::optional<ScreenFitWatch::Verdict> ScreenFitWatcher::classifyMadeFit(
    const ScreenFitState& state) const {
  if (!state.expectation) return std::nullopt;
  const auto screens = displays_.screens();
  return ScreenFitWatch::classify(ScreenFitDisplays::observe(screens),
                                  ScreenFitDisplays::mainOf(screens), *state.expectation);
}

void ScreenFitWatcher::displaysChanged(ScreenFitState& state,
                                       const std::vector<std::uint32_t>& added,
                                       const std::vector<std::uint32_t>& removed) {
  if (state.changing()) {
    state.recheckDisplays = true;
    return;
  }
  state.recheckDisplays = false;
  if (!state.fitted() || !state.fittedDevice || !state.planned || !state.expectation) return;

  const auto verdict = classifyMadeFit(state);
  const std::string change = ScreenFitLogText::change(added, removed);
  std::visit(
      [&](const auto& found) {
        using Found = std::decay_t<decltype(found)>;
        if constexpr (std::is_same_v<Found, ScreenFitWatch::Verdict::AsMade>) {
          kLog.notice("displays changed ({}): as made", change);
        } else if constexpr (std::is_same_v<Found, ScreenFitWatch::Verdict::NotAsMade>) {
          kLog.error("displays changed ({}): not as made ({}): looking again in 1 s", change,
                     ScreenFitLogText::faults(found.faults));
          lookAgainNotAsMade(state);
        } else {
          changedUnderFit(state, found.change, change);
        }
      },
      verdict->value);
}

void ScreenFitWatcher::changedUnderFit(ScreenFitState& state, const ScreenFitWatch::Change& change,
                                       const std::string& changeLine) {
  using Text = ScreenFitLogText;
  const auto plan = state.plan(*state.fittedDevice, displays_.screens(), mainOnly_).plan;
  const auto* fitted = std::get_if<ScreenFitPolicy::Phase::Fitted>(&state.policy.phase.value);
  if (plan.key && fitted && plan.key->targets == fitted->key.targets &&
      plan.basis == state.planned->basis) {
    kLog.notice("displays changed by the user ({}): the fit still matches", changeLine);
    return;
  }
  kLog.notice(
      "displays changed by the user: added {} removed {} modes {} mirrored {} \u00B7 screens {} "
      "\u2192 {}",
      Text::bracketed(change.added), Text::bracketed(change.removed), Text::bracketed(change.modes),
      Text::bracketed(change.mirrored), Text::joinIds(state.planned->basis, ","),
      Text::joinIds(plan.basis, ","));

  const bool gone = change.fittedGone || (fitted && plan.misses(fitted->key));
  switch (state.refitBudget.decide(displays_.now(), gone)) {
    case RefitBudget::Verdict::refit:
      kLog.notice("refit asked: displays changed{}",
                  state.policy.owner ? "" : " (nobody's: putting the screen back)");
      delegate_.perform(state.policy.changedUnderFit());
      break;
    case RefitBudget::Verdict::putBack:
      kLog.error("displays keep changing and a fitted monitor is gone: putting the screen back");
      delegate_.perform(state.policy.giveUp(ScreenFitPolicy::Reason::displaysChanged));
      break;
    case RefitBudget::Verdict::leave:
      kLog.error("displays keep changing: leaving the fit as it is");
      break;
    case RefitBudget::Verdict::leaveQuietly: break;
  }
}

void ScreenFitWatcher::lookAgainNotAsMade(ScreenFitState& state) {
  if (state.lookAgainPending) return;
  state.lookAgainPending = true;
  delegate_.resumeAfter(kLookAgainSeconds, [this, &state] { lookedAgain(state); });
}

void ScreenFitWatcher::lookedAgain(ScreenFitState& state) {
  state.lookAgainPending = false;
  if (state.changing()) {
    state.recheckDisplays = true;
    return;
  }
  if (!state.fitted() || !state.expectation) return;
  const auto verdict = classifyMadeFit(state);
  if (std::holds_alternative<ScreenFitWatch::Verdict::Changed>(verdict->value)) {
    displaysChanged(state, {}, {});
    return;
  }
  const auto* notAsMade = std::get_if<ScreenFitWatch::Verdict::NotAsMade>(&verdict->value);
  if (!notAsMade) {
    kLog.notice("displays settled as made");
    return;
  }
  kLog.error("not as made ({}): putting the screen back, no refit",
             ScreenFitLogText::faults(notAsMade->faults));
  if (state.lastStepFresh(displays_.now())) {
    state.trouble.wentWrong(displays_.now(),
                            static_cast<std::int64_t>(state.expectation->pairs.size()));
    if (state.trouble.switchesOff()) {
      kLog.error("a mirror went wrong twice: screen fit off until the app restarts");
      delegate_.turnOff();
    }
  }
  giveUpNotAsMade(state);
}

void ScreenFitWatcher::giveUpNotAsMade(ScreenFitState& state) {
  delegate_.perform(state.policy.giveUp(ScreenFitPolicy::Reason::notAsMade));
}

Async<bool> ScreenFitWatcher::confirmAsMade(ScreenFitState& state) {
  for (int look = 1;; ++look) {
    if (!state.fitted() || state.changing() || !state.expectation) co_return true;
    const auto verdict = classifyMadeFit(state);
    const auto* notAsMade = std::get_if<ScreenFitWatch::Verdict::NotAsMade>(&verdict->value);
    if (!notAsMade) co_return true;
    if (look == 1) {
      co_await after(std::chrono::milliseconds(1000));
      continue;
    }
    kLog.error("not as made when asked to fit ({}): putting the screen back, no refit",
               ScreenFitLogText::faults(notAsMade->faults));
    giveUpNotAsMade(state);
    if (state.changing()) co_await state.change;
    co_return false;
  }
}

Async<> ScreenFitWatcher::displaysSettled() {
  const Uptime start = displays_.now();
  for (;;) {
    const Uptime now = displays_.now();
    const auto lastEvent = displayWatch_->lastEvent();
    if (!lastEvent || now - *lastEvent >= kQuietFor) co_return;
    if (now - start >= kLongestSettleWait) co_return;
    co_await after(kSettlePause);
  }
}

}  // namespace orva
