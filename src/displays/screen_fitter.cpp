#include "displays/screen_fitter.h"

#include <chrono>
#include <type_traits>
#include <utility>

#include "platform/log/logger.h"
#include "platform/overloaded.h"

namespace orva {

const Logger ScreenFitter::kLog(LogCategory::screenfit);

namespace {

constexpr const char* kSleepDelayReason = "putting the screen back before sleep";

}  // namespace

std::shared_ptr<ScreenFitter> ScreenFitter::make(Dependencies dependencies) {
  return std::shared_ptr<ScreenFitter>(new ScreenFitter(std::move(dependencies)));
}

ScreenFitter::ScreenFitter(Dependencies dependencies)
    : queue_(std::move(dependencies.queue)),
      displayQueue_(std::move(dependencies.displayQueue)),
      displays_(std::move(dependencies.displays)),
      arranger_(displays_),
      bus_(std::move(dependencies.bus)),
      displayWatch_(std::move(dependencies.displayWatch)),
      power_(std::move(dependencies.power)),
      sleepDelay_(std::move(dependencies.sleepDelay)),
      scope_(dependencies.scope) {}

// --- calls from other queues ---

void ScreenFitter::release(const Uuid& owner, QueueRef replyQueue,
                           std::function<void(bool)> reply) {
  queue_->async([self = shared_from_this(), owner, replyQueue = std::move(replyQueue),
                 reply = std::move(reply)]() mutable {
    self->answer(self->releaseFit(owner), std::move(replyQueue), std::move(reply)).detach();
  });
}

void ScreenFitter::stopMaking(const Uuid& owner) {
  queue_->async([self = shared_from_this(), owner] {
    if (self->policy_.cancelMaking(owner)) {
      kLog.notice("turned off while the screen was being fitted: stopping at the next check point");
    }
  });
}

void ScreenFitter::left(const Uuid& owner) {
  queue_->async([self = shared_from_this(), owner] { self->leave(owner); });
}

void ScreenFitter::revokeAtMac() {
  queue_->async([self = shared_from_this()] { self->perform(self->policy_.revokeAtMac()); });
}

void ScreenFitter::aliases(QueueRef replyQueue,
                           std::function<void(std::vector<DisplayAliases::Alias>)> reply) {
  queue_->async([self = shared_from_this(), replyQueue = std::move(replyQueue),
                 reply = std::move(reply)]() mutable {
    replyQueue->async([reply = std::move(reply), aliases = self->currentAliases()]() mutable {
      reply(std::move(aliases));
    });
  });
}

bool ScreenFitter::broken() const {
  std::lock_guard guard(brokenLock_);
  return broken_;
}

std::optional<Uptime> ScreenFitter::lastChange() const {
  std::lock_guard guard(lastChangeLock_);
  return lastChange_;
}

// --- on the queue ---

Async<bool> ScreenFitter::releaseFit(Uuid owner) {
  auto [mine, effects] = policy_.release(owner);
  if (refitAsked_ == owner) refitAsked_.reset();
  perform(effects);
  // The session's next stream is to see the arrangement this release puts back.
  if (change_.valid()) co_await change_;
  co_return mine;
}

void ScreenFitter::leave(const Uuid& owner) {
  const bool wasMaking =
      std::holds_alternative<ScreenFitPolicy::Phase::Making>(policy_.phase.value) &&
      policy_.owner == owner;
  if (refitAsked_ == owner) refitAsked_.reset();
  perform(policy_.left(owner));
  if (wasMaking) kLog.notice("owner left while the screen was being fitted");
}

std::vector<DisplayAliases::Alias> ScreenFitter::currentAliases() const {
  if (!std::holds_alternative<ScreenFitPolicy::Phase::Fitted>(policy_.phase.value)) return {};
  std::vector<DisplayAliases::Alias> aliases;
  for (const auto& slot : slots_) {
    aliases.push_back({slot.virtualID, slot.physicalID, slot.physicalName});
  }
  return aliases;
}

std::uint32_t ScreenFitter::physicalID(std::uint32_t display) const {
  for (const auto& slot : slots_) {
    if (slot.virtualID == display) return slot.physicalID;
  }
  return display;
}

void ScreenFitter::perform(const ScreenFitPolicy::Effects& effects) {
  using Effect = ScreenFitPolicy::Effect;
  for (const auto& effect : effects) {
    std::visit(
        Overloaded{
            [&](const Effect::Restore& restore) {
              // Replaces, never cancels: the change before it has ended or been handed over.
              change_ = this->restore(restore.reason);
            },
            [&](const Effect::StartTimer& timer) { startTimer(timer.token, timer.seconds); },
            [&](const Effect::AskToTurnOff& ask) {
              bus_->post({.name = kRevokedAtMac, .object = ask.session, .userInfo = {}});
            },
            [&](const Effect::Tell& tell) {
              const auto state = static_cast<std::uint8_t>(tell.state);
              kLog.notice("the fitted screen is gone: its phone hears {}", state);
              bus_->post({.name = kEnded, .object = tell.session, .userInfo = {{"state", state}}});
            },
            [&](const Effect::AskToRefit& ask) {
              refitAsked_ = ask.session;
              bus_->post({.name = kRefitNeeded, .object = ask.session, .userInfo = {}});
            },
            [&](const Effect::Announce& announcement) { announce(announcement.size); },
            [&](const Effect::CancelTimer&) { cancelTimer(); },
        },
        effect.value);
  }
}

void ScreenFitter::startTimer(std::int64_t token, double seconds) {
  cancelTimer();
  const auto delay = std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(seconds > 0 ? seconds : 0));
  // Measured through sleep: the owner-left grace is over when the machine wakes after it.
  timer_ = queue_->asyncAfter(
      delay,
      [weak = weak_from_this(), token] {
        if (auto self = weak.lock()) self->perform(self->policy_.timerFired(token));
      },
      ClockKind::continuous);
}

void ScreenFitter::cancelTimer() {
  if (auto timer = std::exchange(timer_, nullptr)) timer->cancel();
}

void ScreenFitter::announce(const std::optional<ScreenFit::Size>& size) {
  setLastChange(queue_->clock().uptime());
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

std::vector<ScreenFitPlan::Observed> ScreenFitter::observe(
    const std::vector<DisplayArranger::ScreenState>& screens) {
  std::vector<ScreenFitPlan::Observed> observed;
  observed.reserve(screens.size());
  for (const auto& screen : screens) {
    std::optional<ScreenFitPlan::Mode> mode;
    if (screen.original)
      mode = ScreenFitPlan::Mode{screen.original->points, screen.original->scale};
    observed.push_back({
        .id = screen.id,
        .mode = mode,
        .mirrors = screen.mirrors,
        .inMirrorSet = screen.inMirrorSet,
        .ourVendor = screen.vendor == VirtualDisplay::vendorID(),
    });
  }
  return observed;
}

std::string ScreenFitter::text(const std::vector<ScreenFitCheck::Fault>& faults) {
  if (faults.empty()) return "none";
  std::string joined;
  for (const auto& fault : faults) {
    if (!joined.empty()) joined += ", ";
    joined += fault.description();
  }
  return joined;
}

void ScreenFitter::setLastChange(Uptime when) {
  std::lock_guard guard(lastChangeLock_);
  if (!lastChange_ || when > *lastChange_) lastChange_ = when;
}

void ScreenFitter::setBroken() {
  std::lock_guard guard(brokenLock_);
  broken_ = true;
}

double ScreenFitter::secondsSince(Uptime then) const {
  return std::chrono::duration<double>(queue_->clock().uptime() - then).count();
}

std::int64_t ScreenFitter::millisecondsSince(Uptime then) const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(queue_->clock().uptime() - then)
      .count();
}

std::string ScreenFitter::joinIds(const std::vector<std::uint32_t>& ids, const char* separator) {
  std::string text;
  for (const auto id : ids) {
    if (!text.empty()) text += separator;
    text += std::to_string(id);
  }
  return text;
}

}  // namespace orva
