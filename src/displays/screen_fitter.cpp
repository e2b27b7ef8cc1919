#include "displays/screen_fitter.h"

#include <any>
#include <chrono>
#include <type_traits>
#include <utility>

#include "displays/uncut_pause.h"
#include "platform/log/logger.h"

namespace orva {

const Logger ScreenFitter::kLog(LogCategory::screenfit);

namespace {

double stampOf(Uptime uptime) {
  return std::chrono::duration<double>(uptime.time_since_epoch()).count();
}

std::vector<std::uint32_t> idsIn(const Notification& notification, const std::string& key) {
  const auto entry = notification.userInfo.find(key);
  if (entry == notification.userInfo.end()) return {};
  if (const auto* ids = std::any_cast<std::vector<std::uint32_t>>(&entry->second)) return *ids;
  return {};
}

}  // namespace

std::shared_ptr<ScreenFitter> ScreenFitter::make(Dependencies dependencies) {
  return std::shared_ptr<ScreenFitter>(new ScreenFitter(std::move(dependencies)));
}

ScreenFitter::ScreenFitter(Dependencies dependencies)
    : queue_(dependencies.queue),
      bus_(std::move(dependencies.bus)),
      displayWatch_(std::move(dependencies.displayWatch)),
      power_(std::move(dependencies.power)),
      scope_(dependencies.scope),
      displays_(std::move(dependencies.queue), std::move(dependencies.displayQueue),
                std::move(dependencies.displays)),
      putBack_(displays_, *this),
      maker_(displays_, *this, putBack_),
      watcher_(displays_, *this, displayWatch_, scope_ == Scope::mainOnly),
      performer_(displays_, *this, putBack_, bus_, std::move(dependencies.sleepDelay)) {}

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
    if (self->state_.policy.cancelMaking(owner)) {
      kLog.notice("turned off while the screen was being fitted: stopping at the next check point");
    }
  });
}

void ScreenFitter::left(const Uuid& owner) {
  queue_->async([self = shared_from_this(), owner] { self->leave(owner); });
}

void ScreenFitter::revokeAtMac() {
  queue_->async([self = shared_from_this()] { self->perform(self->state_.policy.revokeAtMac()); });
}

void ScreenFitter::aliases(QueueRef replyQueue,
                           std::function<void(std::vector<DisplayAliases::Alias>)> reply) {
  queue_->async([self = shared_from_this(), replyQueue = std::move(replyQueue),
                 reply = std::move(reply)]() mutable {
    replyQueue->async([reply = std::move(reply), aliases = self->state_.aliases()]() mutable {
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
  auto [mine, effects] = state_.policy.release(owner);
  if (state_.refitAsked == owner) state_.refitAsked.reset();
  perform(effects);
  // The session's next stream is to see the arrangement this release puts back.
  if (state_.change.valid()) co_await state_.change;
  co_return mine;
}

void ScreenFitter::leave(const Uuid& owner) {
  const bool wasMaking = state_.making(owner);
  if (state_.refitAsked == owner) state_.refitAsked.reset();
  perform(state_.policy.left(owner));
  if (wasMaking) kLog.notice("owner left while the screen was being fitted");
}

void ScreenFitter::perform(const ScreenFitPolicy::Effects& effects) {
  performer_.perform(state_, effects);
}

void ScreenFitter::configurationChanged(Uptime when) {
  std::lock_guard guard(lastChangeLock_);
  if (!lastChange_ || when > *lastChange_) lastChange_ = when;
}

void ScreenFitter::turnOff() {
  std::lock_guard guard(brokenLock_);
  broken_ = true;
}

void ScreenFitter::changeEnded() {
  if (state_.recheckDisplays) watcher_.displaysChanged(state_, {}, {});
}

std::function<void()> ScreenFitter::whenEnded(std::int64_t serial, std::int64_t token) {
  return [weak = weak_from_this(), serial, token] {
    auto self = weak.lock();
    if (!self) return;
    self->queue_->async([weak, serial, token] {
      if (auto fitter = weak.lock()) fitter->watcher_.displayEnded(fitter->state_, serial, token);
    });
  };
}

void ScreenFitter::resumeAfter(double seconds, std::function<void()> work) {
  UncutPause::wait(seconds, queue_, [weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work();
  });
}

// --- hearing power and display events ---

void ScreenFitter::watchPower() {
  if (watchingPower_ || !power_) return;
  watchingPower_ = true;
  // The stamp is taken on delivery: the hop to the fitter may reorder a sleep and a wake.
  power_->start([weak = weak_from_this()](PowerEvents::Kind kind, Uptime stamp) {
    auto self = weak.lock();
    if (!self) return;
    self->queue_->async([weak, kind, stamp = stampOf(stamp)] {
      auto fitter = weak.lock();
      if (!fitter) return;
      if (kind == PowerEvents::Kind::willSleep) {
        fitter->watcher_.willSleep(fitter->state_, stamp);
      } else {
        fitter->watcher_.woke(fitter->state_, stamp);
      }
    });
  });
}

Async<> ScreenFitter::watchDisplays() {
  if (displayObserver_) co_return;
  // Kept before the hop below, so a second request meanwhile finds it.
  displayObserver_ = bus_->observe(
      DisplayWatch::kChanged, [weak = weak_from_this()](const Notification& notification) {
        auto self = weak.lock();
        if (!self) return;
        self->queue_->async(
            [weak, added = idsIn(notification, "added"), removed = idsIn(notification, "removed")] {
              if (auto fitter = weak.lock()) {
                fitter->watcher_.displaysChanged(fitter->state_, added, removed);
              }
            });
      });
  auto startWatch = [watch = displayWatch_] { watch->start(); };
  co_await onQueue(displays_.displayQueue(), std::move(startWatch));
}

}  // namespace orva
