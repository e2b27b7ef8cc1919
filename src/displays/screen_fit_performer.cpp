#include "displays/screen_fit_performer.h"

#include <any>
#include <chrono>
#include <utility>

#include "platform/overloaded.h"

namespace orva {

const Logger ScreenFitPerformer::kLog(LogCategory::screenfit);

namespace {

constexpr const char* kSleepDelayReason = "putting the screen back before sleep";

}  // namespace

ScreenFitPerformer::ScreenFitPerformer(const ScreenFitDisplays& displays,
                                       ScreenFitDelegate& delegate, ScreenFitPutBack& putBack,
                                       std::shared_ptr<NotificationBus> bus,
                                       std::shared_ptr<SleepDelay> sleepDelay)
    : displays_(displays),
      delegate_(delegate),
      putBack_(putBack),
      bus_(std::move(bus)),
      sleepDelay_(std::move(sleepDelay)) {}

void ScreenFitPerformer::perform(ScreenFitState& state, const ScreenFitPolicy::Effects& effects) {
  using Effect = ScreenFitPolicy::Effect;
  for (const auto& effect : effects) {
    std::visit(
        Overloaded{
            [&](const Effect::Restore& restore) {
              // Replaces, never cancels: the change before it has ended or been handed over.
              state.change = putBack_.restore(state, restore.reason);
            },
            [&](const Effect::StartTimer& timer) { startTimer(state, timer.token, timer.seconds); },
            [&](const Effect::AskToTurnOff& ask) {
              bus_->post({.name = kRevokedAtMac, .object = ask.session, .userInfo = {}});
            },
            [&](const Effect::Tell& tell) {
              const auto told = static_cast<std::uint8_t>(tell.state);
              kLog.notice("the fitted screen is gone: its phone hears {}", told);
              bus_->post({.name = kEnded, .object = tell.session, .userInfo = {{"state", told}}});
            },
            [&](const Effect::AskToRefit& ask) {
              state.refitAsked = ask.session;
              bus_->post({.name = kRefitNeeded, .object = ask.session, .userInfo = {}});
            },
            [&](const Effect::Announce& announcement) { announce(announcement.size); },
            [&](const Effect::CancelTimer&) { cancelTimer(); },
        },
        effect.value);
  }
}

void ScreenFitPerformer::startTimer(ScreenFitState& state, std::int64_t token, double seconds) {
  cancelTimer();
  const auto delay = std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(seconds > 0 ? seconds : 0));
  // Measured through sleep: the owner-left grace is over when the machine wakes after it. The
  // owner holds this performer and the state, so while it lives both do.
  timer_ = displays_.queue()->asyncAfter(
      delay,
      [this, &state, owner = std::weak_ptr<const void>(delegate_.keepAlive()), token] {
        if (auto alive = owner.lock()) delegate_.perform(state.policy.timerFired(token));
      },
      ClockKind::continuous);
}

void ScreenFitPerformer::cancelTimer() {
  if (auto timer = std::exchange(timer_, nullptr)) timer->cancel();
}

void ScreenFitPerformer::announce(const std::optional<ScreenFit::Size>& size) {
  delegate_.configurationChanged(displays_.now());
  // Sleep waits for a standing fit's put-back; the hold ends with the announcement that no fit
  // stands, which comes after the put-back.
  if (sleepDelay_) {
    if (size) {
      sleepDelay_->hold(kSleepDelayReason);
    } else {
      sleepDelay_->release();
    }
  }
  std::any object;
  if (size) object = *size;
  bus_->post({.name = kChanged, .object = std::move(object), .userInfo = {}});
}

}  // namespace orva
