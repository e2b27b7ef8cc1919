// What the fitter hears while a fit may stand: sleep and wake, display changes, and the wait for
// a display configuration that has settled before a fit is planned.

#include <algorithm>
#include <any>
#include <chrono>

#include "displays/screen_fitter.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

constexpr auto kQuietFor = std::chrono::milliseconds(700);
constexpr auto kLongestSettleWait = std::chrono::seconds(3);
constexpr auto kSettlePause = std::chrono::milliseconds(100);
constexpr auto kWindowsLater = std::chrono::seconds(2);

double stampOf(Uptime uptime) {
  return std::chrono::duration<double>(uptime.time_since_epoch()).count();
}

std::vector<std::uint32_t> idsIn(const Notification& notification, const std::string& key) {
  const auto entry = notification.userInfo.find(key);
  if (entry == notification.userInfo.end()) return {};
  if (const auto* ids = std::any_cast<std::vector<std::uint32_t>>(&entry->second)) return *ids;
  return {};
}

// "1:4 2:0", the windows on each screen; "none" when there is no screen.
std::string windowCensusText(const DisplayArranger& arranger) {
  std::string text;
  for (const auto& [id, windows] : arranger.windowCensus()) {
    if (!text.empty()) text += " ";
    text += std::to_string(id) + ":" + std::to_string(windows);
  }
  return text.empty() ? "none" : text;
}

}  // namespace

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
        fitter->willSleep(stamp);
      } else {
        fitter->woke(stamp);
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
              if (auto fitter = weak.lock()) fitter->displaysChanged(added, removed);
            });
      });
  auto startWatch = [watch = displayWatch_] { watch->start(); };
  co_await onQueue(displayQueue_, std::move(startWatch));
}

Async<> ScreenFitter::displaysSettled() {
  const Uptime start = queue_->clock().uptime();
  for (;;) {
    const Uptime now = queue_->clock().uptime();
    const auto lastEvent = displayWatch_->lastEvent();
    if (!lastEvent || now - *lastEvent >= kQuietFor) co_return;
    if (now - start >= kLongestSettleWait) co_return;
    co_await after(kSettlePause);
  }
}

void ScreenFitter::logWindows(const std::string& moment) const {
  kLog.notice("windows by screen ({}): {}", moment, windowCensusText(arranger_));
}

void ScreenFitter::logWindowsLater(const std::string& moment) const {
  // Logged even by a fitter that is gone by then: it only reads the windows.
  queue_->asyncAfter(
      kWindowsLater,
      [arranger = arranger_, moment] {
        kLog.notice("windows by screen ({}): {}", moment, windowCensusText(arranger));
      },
      ClockKind::continuous);
}

}  // namespace orva
