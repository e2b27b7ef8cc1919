// A session's request for a fit: it qualifies, prepares once, then plans in a loop of at most six
// passes, each asking the policy afresh, since other requests and events run while it waits.

#include <algorithm>

#include "displays/screen_fit_log_text.h"
#include "displays/screen_fitter.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

using Outcome = ScreenFitPolicy::Outcome;
using Answer = ScreenFitPolicy::Answer;

constexpr std::int64_t kShortestSide = 200;
constexpr double kLongestAspect = 3.0;
constexpr int kLastAttempt = 5;

bool usableShape(ScreenFit::Size device) {
  const auto shortSide = std::min(device.width, device.height);
  const auto longSide = std::max(device.width, device.height);
  return shortSide >= kShortestSide &&
         static_cast<double>(longSide) / static_cast<double>(shortSide) <= kLongestAspect;
}

}  // namespace

void ScreenFitter::fit(const Uuid& owner, std::optional<std::uint32_t> viewing,
                       ScreenFit::Size device, QueueRef replyQueue,
                       std::function<void(ScreenFitPolicy::Outcome)> reply) {
  queue_->async([self = shared_from_this(), owner, viewing, device,
                 replyQueue = std::move(replyQueue), reply = std::move(reply)]() mutable {
    self->answer(self->fitScreen(owner, viewing, device), std::move(replyQueue), std::move(reply))
        .detach();
  });
}

bool ScreenFitter::fitPossible() const {
  return VirtualDisplay::isAvailable(*displays_.services()) && !broken();
}

Async<Outcome> ScreenFitter::fitScreen(Uuid owner, std::optional<std::uint32_t> viewing,
                                       ScreenFit::Size device) {
  if (!fitPossible()) co_return Outcome::unsupported();
  if (!usableShape(device)) {
    kLog.notice("fit of an unusable size {}", device.description());
    co_return Outcome::failed();
  }
  watchPower();
  co_await watchDisplays();
  co_await watcher_.displaysSettled();
  state_.requested(owner);
  if (viewing) viewing = state_.physicalID(*viewing);
  if (!co_await watcher_.confirmAsMade(state_)) co_return Outcome::failed();

  for (int attempt = 0;; ++attempt) {
    if (auto outcome = co_await fitPass(owner, viewing, device)) co_return *outcome;
    if (attempt == kLastAttempt) {
      kLog.error("fit gave up: the screen kept changing");
      co_return Outcome::failed();
    }
  }
}

std::optional<Outcome> ScreenFitter::heldBack(const ScreenFitState::CurrentPlan& current) {
  const auto& plan = current.plan;
  if (!plan.leftovers.empty() && plan.leftovers != state_.leftoversLogged) {
    state_.leftoversLogged = plan.leftovers;
    kLog.notice("left out virtual displays of an earlier run: {}",
                ScreenFitLogText::joinIds(plan.leftovers, ","));
  }
  const bool idle = std::holds_alternative<ScreenFitPolicy::Phase::Idle>(state_.policy.phase.value);
  if (!plan.key || !idle) return std::nullopt;
  if (!state_.lingering.empty()) state_.forgetGone(displays_.arranger().onlineDisplays());
  switch (state_.holdBack(displays_.now())) {
    case ScreenFitState::HoldBack::lingering:
      kLog.error("the last virtual display is still listed: not fitting");
      return Outcome::failed();
    case ScreenFitState::HoldBack::coolingDown:
      kLog.error("a mirror or a virtual display just went wrong: not fitting yet");
      return Outcome::failed();
    case ScreenFitState::HoldBack::none: break;
  }
  return std::nullopt;
}

Async<std::optional<Outcome>> ScreenFitter::fitPass(Uuid owner,
                                                    std::optional<std::uint32_t> viewing,
                                                    ScreenFit::Size device) {
  if (!fitPossible()) co_return Outcome::failed();
  auto current = state_.plan(device, displays_.screens(), scope_ == Scope::mainOnly);
  if (auto refused = heldBack(current)) co_return *refused;
  auto& plan = current.plan;

  auto [answer, effects] = state_.policy.request(owner, plan.key);
  perform(effects);

  if (const auto* fitted = std::get_if<Answer::Fitted>(&answer.value)) {
    state_.planned = plan;
    co_return Outcome::fitted(fitted->key.size(viewing));
  }
  if (const auto* make = std::get_if<Answer::Make>(&answer.value)) {
    state_.planned = plan;
    state_.change =
        maker_.make(state_, ScreenFitMaker::Making{.serial = make->serial,
                                                   .plan = std::move(plan),
                                                   .originals = std::move(current.originals),
                                                   .screens = std::move(current.screens),
                                                   .only = current.only,
                                                   .device = device});
    co_return co_await ended(state_.change, owner, viewing);
  }
  if (std::holds_alternative<Answer::TakenOver>(answer.value)) {
    kLog.notice("fit in the making taken over by a new session");
    if (!state_.changing()) co_return Outcome::failed();
    co_return co_await ended(state_.change, owner, viewing);
  }
  if (std::holds_alternative<Answer::Busy>(answer.value)) {
    if (!state_.changing()) {
      kLog.error("fit: busy without a change");
      co_return Outcome::failed();
    }
    auto running = state_.change;
    co_await running;
    co_return std::nullopt;
  }
  if (std::holds_alternative<Answer::Refused>(answer.value)) {
    kLog.notice("fit refused: {}",
                state_.policy.asleep ? "Mac going to sleep" : "the session already left");
    co_return Outcome::failed();
  }
  // Nothing to fit.
  using Nothing = ScreenFitPlan::Nothing;
  if (plan.nothing == Nothing::mirrored || plan.nothing == Nothing::noScreen) {
    kLog.notice("nothing to fit: {}", ScreenFitPlan::text(*plan.nothing));
    co_return Outcome::failed();
  }
  co_return Outcome::notNeeded();
}

Async<std::optional<Outcome>> ScreenFitter::ended(Async<ChangeEnd> change, Uuid owner,
                                                  std::optional<std::uint32_t> viewing) {
  const ChangeEnd end = co_await change;
  // Decided now, not when the change began: the owner may have changed meanwhile.
  if (const auto key = state_.policy.fittedKey(owner))
    co_return Outcome::fitted(key->size(viewing));
  co_return end.outcome();
}

}  // namespace orva
