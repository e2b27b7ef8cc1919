#include "displays/screen_fit_policy.h"

#include <algorithm>

namespace orva {

namespace {

using Policy = ScreenFitPolicy;
using State = FitStatus::State;

// A phone that drops for a moment gets this long to come back to the fit it left.
constexpr double kOwnerLeftSeconds = 10;
// Enough to refuse the late requests of sessions that just closed; older ones cannot still ask.
constexpr std::size_t kDepartedKept = 8;

const Policy::Key* making(const Policy::Phase& phase) {
  const auto* making = std::get_if<Policy::Phase::Making>(&phase.value);
  return making ? &making->key : nullptr;
}

const Policy::Key* fitted(const Policy::Phase& phase) {
  const auto* fitted = std::get_if<Policy::Phase::Fitted>(&phase.value);
  return fitted ? &fitted->key : nullptr;
}

bool isIdle(const Policy::Phase& phase) {
  return std::holds_alternative<Policy::Phase::Idle>(phase.value);
}

std::optional<ScreenFit::Size> firstSize(const Policy::Key& key) {
  if (key.targets.empty()) return std::nullopt;
  return key.targets.front().size;
}

}  // namespace

ScreenFitPolicy::Key::Key(std::vector<Target> targets) : targets(std::move(targets)) {
  std::stable_sort(this->targets.begin(), this->targets.end(),
                   [](const Target& a, const Target& b) { return a.display < b.display; });
}

ScreenFit::Size ScreenFitPolicy::Key::size(std::optional<std::uint32_t> display) const {
  if (targets.empty()) return {};
  if (display) {
    const auto match = std::find_if(targets.begin(), targets.end(), [&](const Target& target) {
      return target.display == *display;
    });
    if (match != targets.end()) return match->size;
  }
  return targets.front().size;
}

Policy::RequestResult ScreenFitPolicy::request(const Uuid& by, const std::optional<Key>& key) {
  if (std::find(departed.begin(), departed.end(), by) != departed.end()) {
    return {Answer::refused(), {}};
  }
  if (const Key* inTheMaking = making(phase)) {
    // Only a fit left behind by its owner may change hands while it is being made.
    if (key && *key == *inTheMaking && stop == Stop::ownerLeft && !asleep) {
      owner = by;
      stop.reset();
      return {Answer::takenOver(), {}};
    }
    return {Answer::busy(), {}};
  }
  if (const Key* standing = fitted(phase)) {
    Effects effects;
    if (timer) {
      effects.push_back(Effect::cancelTimer());
      timer.reset();
    }
    if (owner && *owner != by) effects.push_back(Effect::tell(*owner, State::offByMac));
    if (key && *key == *standing) {
      owner = by;
      return {Answer::fitted(*standing), std::move(effects)};
    }
    const auto restoring = beginRestore(key ? Reason::refit : Reason::shapesMatch);
    effects.insert(effects.end(), restoring.begin(), restoring.end());
    return {Answer::busy(), std::move(effects)};
  }
  if (isIdle(phase)) {
    if (!key) return {Answer::nothing(), {}};
    if (asleep) return {Answer::refused(), {}};
    serial += 1;
    phase = Phase::making(*key);
    owner = by;
    stop.reset();
    return {Answer::make(serial), {}};
  }
  return {Answer::busy(), {}};  // restoring
}

Policy::ReleaseResult ScreenFitPolicy::release(const Uuid& by) {
  if (owner != by) return {false, {}};
  if (making(phase)) {
    owner.reset();
    recordStop(Stop::released);
    return {true, {}};
  }
  if (fitted(phase)) return {true, beginRestore(Reason::turnedOff)};
  return {false, {}};
}

bool ScreenFitPolicy::cancelMaking(const Uuid& by) {
  if (!making(phase) || owner != by) return false;
  owner.reset();
  recordStop(Stop::released);
  return true;
}

Policy::Effects ScreenFitPolicy::left(const Uuid& session) {
  std::erase(departed, session);
  departed.push_back(session);
  if (departed.size() > kDepartedKept) {
    departed.erase(departed.begin(),
                   departed.begin() + static_cast<std::ptrdiff_t>(departed.size() - kDepartedKept));
  }
  if (owner != session) return {};
  if (making(phase)) {
    owner.reset();
    if (!stop) stop = Stop::ownerLeft;
    return {};
  }
  if (fitted(phase)) {
    owner.reset();
    return {startOwnerLeftTimer()};
  }
  return {};
}

Policy::Effects ScreenFitPolicy::revokeAtMac() {
  if (making(phase)) {
    owner.reset();
    recordStop(Stop::revoked);
    return {};
  }
  if (fitted(phase)) {
    // The owner's session turns the fit off itself, so its phone hears why.
    if (owner) return {Effect::askToTurnOff(*owner)};
    return beginRestore(Reason::revoked);
  }
  return {};
}

Policy::Effects ScreenFitPolicy::willSleep() {
  asleep = true;
  if (making(phase)) {
    owner.reset();
    recordStop(Stop::sleep);
    return {};
  }
  if (fitted(phase)) {
    Effects effects;
    tellOwner(State::offByMac, effects);
    const auto restoring = beginRestore(Reason::sleep);
    effects.insert(effects.end(), restoring.begin(), restoring.end());
    return effects;
  }
  return {};
}

Policy::Effects ScreenFitPolicy::displayEnded(std::int64_t fitSerial) {
  if (fitSerial != serial) return {};  // a display of an earlier fit
  if (making(phase)) {
    owner.reset();
    recordStop(Stop::displayEnded);
    return {};
  }
  if (fitted(phase)) {
    Effects effects;
    tellOwner(State::failed, effects);
    const auto restoring = beginRestore(Reason::displayEnded);
    effects.insert(effects.end(), restoring.begin(), restoring.end());
    return effects;
  }
  return {};
}

Policy::Effects ScreenFitPolicy::timerFired(std::int64_t token) {
  if (timer != token) return {};  // a late expiry of a timer that no longer counts
  timer.reset();
  if (fitted(phase) && !owner) return beginRestore(Reason::phoneGone);
  return {};
}

bool ScreenFitPolicy::proceed(bool mirrored) {
  if (!making(phase)) return false;
  // A fit whose owner left is finished once a monitor mirrors, so another session can take it.
  if (!stop || (stop == Stop::ownerLeft && mirrored)) return true;
  phase = Phase::restoring();
  return false;
}

Policy::Made ScreenFitPolicy::made(bool mirrored) {
  const Key* inTheMaking = making(phase);
  if (!inTheMaking) return Made::notMaking();
  const Key key = *inTheMaking;
  if (!mirrored) {
    phase = Phase::idle();
    owner.reset();
    stop.reset();
    timer.reset();
    return Made::notMaking();
  }
  if (!stop) {
    phase = Phase::fitted(key);
    return Made::fitted({Effect::announce(firstSize(key))});
  }
  if (stop == Stop::ownerLeft) {
    stop.reset();
    phase = Phase::fitted(key);
    return Made::fitted({Effect::announce(firstSize(key)), startOwnerLeftTimer()});
  }
  phase = Phase::restoring();
  return Made::stopped(*stop);
}

Policy::Effects ScreenFitPolicy::restored() {
  phase = Phase::idle();
  owner.reset();
  stop.reset();
  timer.reset();
  return {Effect::announce(std::nullopt)};
}

Policy::Effects ScreenFitPolicy::changedUnderFit() {
  if (!fitted(phase)) return {};
  if (owner) return {Effect::askToRefit(*owner)};
  return beginRestore(Reason::displaysChanged);
}

Policy::Effects ScreenFitPolicy::giveUp(Reason reason) {
  if (!fitted(phase)) return {};
  Effects effects;
  tellOwner(State::failed, effects);
  const auto restoring = beginRestore(reason);
  effects.insert(effects.end(), restoring.begin(), restoring.end());
  return effects;
}

std::optional<Policy::Key> ScreenFitPolicy::fittedKey(const Uuid& session) const {
  const Key* standing = fitted(phase);
  if (!standing || owner != session) return std::nullopt;
  return *standing;
}

Policy::Effects ScreenFitPolicy::beginRestore(Reason reason) {
  Effects effects;
  if (timer) effects.push_back(Effect::cancelTimer());
  owner.reset();
  timer.reset();
  phase = Phase::restoring();
  effects.push_back(Effect::restore(reason));
  return effects;
}

// The first hard reason wins; leaving is the one soft reason, which any hard one replaces.
void ScreenFitPolicy::recordStop(Stop next) {
  if (!stop || stop == Stop::ownerLeft) stop = next;
}

void ScreenFitPolicy::tellOwner(FitStatus::State state, Effects& effects) const {
  if (owner) effects.push_back(Effect::tell(*owner, state));
}

Policy::Effect ScreenFitPolicy::startOwnerLeftTimer() {
  timers += 1;
  timer = timers;
  return Effect::startTimer(timers, kOwnerLeftSeconds);
}

}  // namespace orva
