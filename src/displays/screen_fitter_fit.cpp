// A session's request for a fit: it qualifies, prepares once, then plans in a loop of at most six
// passes, each asking the policy afresh, since other requests and events run while it waits.

#include <algorithm>
#include <chrono>

#include "displays/screen_fitter.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

using Outcome = ScreenFitPolicy::Outcome;
using Answer = ScreenFitPolicy::Answer;

constexpr std::int64_t kShortestSide = 200;
constexpr double kLongestAspect = 3.0;
constexpr int kLastAttempt = 5;
constexpr double kLongestCoolDownToWait = 10.0;

}  // namespace

std::optional<Outcome> ScreenFitter::outcomeOf(const ChangeEnd& end) {
  using Kind = ScreenFitter::ChangeEnd::Kind;
  using Stop = ScreenFitPolicy::Stop;
  switch (end.kind) {
    case Kind::stopped:
      switch (end.stop) {
        case Stop::ownerLeft:
        case Stop::released: return Outcome::ended(std::nullopt);
        case Stop::revoked:
        case Stop::sleep: return Outcome::ended(FitStatus::State::offByMac);
        case Stop::displayEnded: return Outcome::ended(FitStatus::State::failed);
      }
      break;
    case Kind::fitted:
    case Kind::restored: return Outcome::ended(FitStatus::State::offByMac);
    case Kind::failed: return Outcome::failed();
    case Kind::stale: return std::nullopt;
  }
  return Outcome::failed();
}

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
  return VirtualDisplay::isAvailable(*displays_) && !broken();
}

bool ScreenFitter::usableShape(ScreenFit::Size device) {
  const auto shortSide = std::min(device.width, device.height);
  const auto longSide = std::max(device.width, device.height);
  return shortSide >= kShortestSide &&
         static_cast<double>(longSide) / static_cast<double>(shortSide) <= kLongestAspect;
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
  co_await displaysSettled();
  if (refitAsked_ == owner) {
    refitAsked_.reset();  // the refit a display change asked for keeps its budget
  } else {
    refitBudget_ = RefitBudget{};
  }
  if (viewing) viewing = physicalID(*viewing);
  if (!co_await confirmAsMade()) co_return Outcome::failed();

  for (int attempt = 0;; ++attempt) {
    if (auto outcome = co_await fitPass(owner, viewing, device)) co_return *outcome;
    if (attempt == kLastAttempt) {
      kLog.error("fit gave up: the screen kept changing");
      co_return Outcome::failed();
    }
  }
}

Async<std::optional<Outcome>> ScreenFitter::fitPass(Uuid owner,
                                                    std::optional<std::uint32_t> viewing,
                                                    ScreenFit::Size device) {
  if (!fitPossible()) co_return Outcome::failed();
  auto [plan, originals, screens, only] = currentPlan(device);
  if (!plan.leftovers.empty() && plan.leftovers != leftoversLogged_) {
    leftoversLogged_ = plan.leftovers;
    kLog.notice("left out virtual displays of an earlier run: {}", joinIds(plan.leftovers, ","));
  }
  const bool idle = std::holds_alternative<ScreenFitPolicy::Phase::Idle>(policy_.phase.value);
  if (plan.key && idle) {
    if (!lingering_.empty()) {
      const auto online = arranger_.onlineDisplays();
      std::erase_if(lingering_, [&](std::uint32_t id) {
        return std::find(online.begin(), online.end(), id) == online.end();
      });
      if (!lingering_.empty()) {
        kLog.error("the last virtual display is still listed: not fitting");
        co_return Outcome::failed();
      }
    }
    const double coolDownLeft = std::max(
        0.0, std::chrono::duration<double>(trouble_.coolUntil - queue_->clock().uptime()).count());
    if (coolDownLeft > kLongestCoolDownToWait) {
      kLog.error("a mirror or a virtual display just went wrong: not fitting yet");
      co_return Outcome::failed();
    }
  }

  auto [answer, effects] = policy_.request(owner, plan.key);
  perform(effects);

  if (const auto* fitted = std::get_if<Answer::Fitted>(&answer.value)) {
    planned_ = plan;
    co_return Outcome::fitted(fitted->key.size(viewing));
  }
  if (const auto* make = std::get_if<Answer::Make>(&answer.value)) {
    planned_ = plan;
    change_ = this->make(Making{.serial = make->serial,
                                .plan = std::move(plan),
                                .originals = std::move(originals),
                                .screens = std::move(screens),
                                .only = only,
                                .device = device});
    co_return co_await ended(change_, owner, viewing);
  }
  if (std::holds_alternative<Answer::TakenOver>(answer.value)) {
    kLog.notice("fit in the making taken over by a new session");
    if (!changing()) co_return Outcome::failed();
    co_return co_await ended(change_, owner, viewing);
  }
  if (std::holds_alternative<Answer::Busy>(answer.value)) {
    if (!changing()) {
      kLog.error("fit: busy without a change");
      co_return Outcome::failed();
    }
    auto running = change_;
    co_await running;
    co_return std::nullopt;
  }
  if (std::holds_alternative<Answer::Refused>(answer.value)) {
    kLog.notice("fit refused: {}",
                policy_.asleep ? "Mac going to sleep" : "the session already left");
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
  if (const auto key = policy_.fittedKey(owner)) co_return Outcome::fitted(key->size(viewing));
  co_return outcomeOf(end);
}

}  // namespace orva
