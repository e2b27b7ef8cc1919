// The screen fitter's answers to what happens under a fit: sleep and wake, a virtual display the
// system ended, displays the user changed, and the check of a made fit before it is reused.

#include <cmath>
#include <limits>
#include <type_traits>

#include "displays/screen_fitter.h"
#include "displays/uncut_pause.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

// A fit that breaks this soon after its last step went wrong in the making.
constexpr double kFreshFitSeconds = 6.0;
constexpr double kLookAgainSeconds = 1.0;

bool isFitted(const ScreenFitPolicy& policy) {
  return std::holds_alternative<ScreenFitPolicy::Phase::Fitted>(policy.phase.value);
}

}  // namespace

std::string ScreenFitter::bracketed(const std::vector<std::uint32_t>& ids) {
  return "[" + joinIds(ids, ", ") + "]";
}

std::string ScreenFitter::changeText(const std::vector<std::uint32_t>& added,
                                     const std::vector<std::uint32_t>& removed) {
  return "+[" + joinIds(added, ",") + "] \u2212[" + joinIds(removed, ",") + "]";
}

bool ScreenFitter::isNewPowerEvent(double stamp) {
  // NaN compares false, so it is late too.
  if (!(stamp >= lastPowerEvent_)) {
    kLog.info("ignored a late sleep or wake word");
    return false;
  }
  lastPowerEvent_ = stamp;
  return true;
}

void ScreenFitter::willSleep(double stamp) {
  if (!isNewPowerEvent(stamp)) return;
  kLog.info("Mac going to sleep");
  perform(policy_.willSleep());
}

void ScreenFitter::woke(double stamp) {
  // Only requests are refused while asleep; the fitter makes nothing of its own on waking.
  if (isNewPowerEvent(stamp)) policy_.asleep = false;
}

void ScreenFitter::displayEnded(std::int64_t serial, std::int64_t token) {
  if (released_.erase(token) > 0) {
    kLog.info("virtual display ended after its removal (serial {})", serial);
    return;
  }
  const auto effects = policy_.displayEnded(serial);
  if (serial != policy_.serial) {
    kLog.info("ignored the end of an older virtual display (serial {})", serial);
  } else if (!effects.empty() || policy_.stop == ScreenFitPolicy::Stop::displayEnded) {
    kLog.error("macOS ended a virtual display (serial {})", serial);
  } else {
    kLog.info("virtual display ended while not fitted (serial {})", serial);
  }
  perform(effects);
}

std::function<void()> ScreenFitter::whenEnded(std::int64_t serial, std::int64_t token) {
  return [weak = weak_from_this(), serial, token] {
    auto self = weak.lock();
    if (!self) return;
    self->queue_->async([weak, serial, token] {
      if (auto fitter = weak.lock()) fitter->displayEnded(serial, token);
    });
  };
}

std::optional<ScreenFitWatch::Verdict> ScreenFitter::classifyMadeFit() const {
  if (!expectation_) return std::nullopt;
  const auto screens = arranger_.screens();
  return ScreenFitWatch::classify(observe(screens), mainOf(screens), *expectation_);
}

void ScreenFitter::displaysChanged(const std::vector<std::uint32_t>& added,
                                   const std::vector<std::uint32_t>& removed) {
  if (changing()) {
    recheckDisplays_ = true;
    return;
  }
  recheckDisplays_ = false;
  if (!isFitted(policy_) || !fittedDevice_ || !planned_ || !expectation_) return;

  const auto verdict = classifyMadeFit();
  const std::string change = changeText(added, removed);
  std::visit(
      [&](const auto& found) {
        using Found = std::decay_t<decltype(found)>;
        if constexpr (std::is_same_v<Found, ScreenFitWatch::Verdict::AsMade>) {
          kLog.notice("displays changed ({}): as made", change);
        } else if constexpr (std::is_same_v<Found, ScreenFitWatch::Verdict::NotAsMade>) {
          kLog.error("displays changed ({}): not as made ({}): looking again in 1 s", change,
                     text(found.faults));
          lookAgainNotAsMade();
        } else {
          changedUnderFit(found.change, change);
        }
      },
      verdict->value);
}

void ScreenFitter::changedUnderFit(const ScreenFitWatch::Change& change,
                                   const std::string& changeLine) {
  const auto plan = currentPlan(*fittedDevice_).plan;
  const auto* fitted = std::get_if<ScreenFitPolicy::Phase::Fitted>(&policy_.phase.value);
  if (plan.key && fitted && plan.key->targets == fitted->key.targets &&
      plan.basis == planned_->basis) {
    kLog.notice("displays changed by the user ({}): the fit still matches", changeLine);
    return;
  }
  kLog.notice(
      "displays changed by the user: added {} removed {} modes {} mirrored {} \u00B7 screens {} "
      "\u2192 {}",
      bracketed(change.added), bracketed(change.removed), bracketed(change.modes),
      bracketed(change.mirrored), joinIds(planned_->basis, ","), joinIds(plan.basis, ","));

  const bool gone = change.fittedGone || (fitted && plan.misses(fitted->key));
  switch (refitBudget_.decide(queue_->clock().uptime(), gone)) {
    case RefitBudget::Verdict::refit:
      kLog.notice("refit asked: displays changed{}",
                  policy_.owner ? "" : " (nobody's: putting the screen back)");
      perform(policy_.changedUnderFit());
      break;
    case RefitBudget::Verdict::putBack:
      kLog.error("displays keep changing and a fitted monitor is gone: putting the screen back");
      perform(policy_.giveUp(ScreenFitPolicy::Reason::displaysChanged));
      break;
    case RefitBudget::Verdict::leave:
      kLog.error("displays keep changing: leaving the fit as it is");
      break;
    case RefitBudget::Verdict::leaveQuietly: break;
  }
}

void ScreenFitter::lookAgainNotAsMade() {
  if (lookAgainPending_) return;
  lookAgainPending_ = true;
  UncutPause::wait(kLookAgainSeconds, queue_, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->lookedAgain();
  });
}

void ScreenFitter::lookedAgain() {
  lookAgainPending_ = false;
  if (changing()) {
    recheckDisplays_ = true;
    return;
  }
  if (!isFitted(policy_) || !expectation_) return;
  const auto verdict = classifyMadeFit();
  if (std::holds_alternative<ScreenFitWatch::Verdict::Changed>(verdict->value)) {
    displaysChanged({}, {});
    return;
  }
  const auto* notAsMade = std::get_if<ScreenFitWatch::Verdict::NotAsMade>(&verdict->value);
  if (!notAsMade) {
    kLog.notice("displays settled as made");
    return;
  }
  kLog.error("not as made ({}): putting the screen back, no refit", text(notAsMade->faults));
  const double age = lastStep_ ? secondsSince(*lastStep_) : std::numeric_limits<double>::infinity();
  if (age < kFreshFitSeconds) {
    trouble_.wentWrong(queue_->clock().uptime(),
                       static_cast<std::int64_t>(expectation_->pairs.size()));
    if (trouble_.wrongSingles >= 2) {
      kLog.error("a mirror went wrong twice: screen fit off until the app restarts");
      setBroken();
    }
  }
  giveUpNotAsMade();
}

void ScreenFitter::giveUpNotAsMade() {
  perform(policy_.giveUp(ScreenFitPolicy::Reason::notAsMade));
}

Async<bool> ScreenFitter::confirmAsMade() {
  for (int look = 1;; ++look) {
    if (!isFitted(policy_) || changing() || !expectation_) co_return true;
    const auto verdict = classifyMadeFit();
    const auto* notAsMade = std::get_if<ScreenFitWatch::Verdict::NotAsMade>(&verdict->value);
    if (!notAsMade) co_return true;
    if (look == 1) {
      co_await after(std::chrono::milliseconds(1000));
      continue;
    }
    kLog.error("not as made when asked to fit ({}): putting the screen back, no refit",
               text(notAsMade->faults));
    giveUpNotAsMade();
    if (changing()) co_await change_;
    co_return false;
  }
}

std::uint32_t ScreenFitter::mainOf(const std::vector<DisplayArranger::ScreenState>& screens) {
  for (const auto& screen : screens) {
    if (screen.isMain) return screen.id;
  }
  return 0;
}

ScreenFitter::CurrentPlan ScreenFitter::currentPlan(ScreenFit::Size device) const {
  std::map<std::uint32_t, std::uint32_t> ours;
  std::map<std::uint32_t, ScreenFitPlan::Mode> fitted;
  std::map<std::uint32_t, DisplayArranger::Original> fittedOriginals;
  for (const auto& slot : slots_) {
    ours[slot.virtualID] = slot.physicalID;
    fitted[slot.physicalID] = {slot.original.points, slot.original.scale};
    fittedOriginals[slot.physicalID] = slot.original;
  }
  // One read of the screens serves the plan and the monitor it is limited to.
  const auto states = arranger_.screens();
  const std::uint32_t main = mainOf(states);
  CurrentPlan current;
  if (scope_ == Scope::mainOnly) current.only = physicalID(main);
  current.screens = ScreenFitPlan::screens(observe(states), ours, fitted, main);
  for (const auto& state : states) {
    if (state.vendor == VirtualDisplay::vendorID() || ours.contains(state.id)) continue;
    if (auto before = fittedOriginals.find(state.id); before != fittedOriginals.end()) {
      current.originals[state.id] = before->second;
    } else if (state.original) {
      current.originals[state.id] = *state.original;
    }
  }
  current.plan = ScreenFitPlan::make(device, current.screens, 4, current.only);
  return current;
}

}  // namespace orva
