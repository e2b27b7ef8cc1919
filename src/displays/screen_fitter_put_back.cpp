// Putting the screen back, wholly or in part, and the pacing every display step of the fitter
// keeps: steps at least 0.8 s apart, a rest after a put-back before new virtual displays, and a
// wait until dropped virtual displays have left the list.

#include <algorithm>
#include <chrono>

#include "displays/screen_fitter.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

constexpr double kStepSpacingSeconds = 0.8;
constexpr double kCoolDownAfterPutBackSeconds = 2.0;
constexpr auto kGonePause = std::chrono::milliseconds(50);
constexpr int kGoneLooks = 60;  // 3 s of pauses

Duration durationOf(double seconds) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

Async<ScreenFitter::ChangeEnd> ScreenFitter::restore(ScreenFitPolicy::Reason reason) {
  // A change is started, not called: the effects performed with it come first.
  co_await nextTurn();
  const Uptime start = queue_->clock().uptime();
  const auto virtualDisplays = static_cast<std::int64_t>(slots_.size());
  logWindows("before putting back");
  co_await putBack();
  kLog.notice("screen back to normal ({}) in {} ms \u00B7 {} virtual displays gone",
              ScreenFitPolicy::text(reason), millisecondsSince(start), virtualDisplays);
  planned_.reset();
  fittedDevice_.reset();
  perform(policy_.restored());
  logWindowsLater("2 s after putting back");
  change_ = {};
  if (recheckDisplays_) displaysChanged({}, {});
  co_return ChangeEnd::of(ChangeEnd::Kind::restored);
}

Async<> ScreenFitter::putBack() {
  co_await spaced();
  setLastChange(queue_->clock().uptime());
  auto taken = std::exchange(slots_, {});
  expectation_.reset();
  std::set<std::uint32_t> gone;
  for (const auto& slot : taken) {
    released_.insert(slot.token);
    gone.insert(slot.virtualID);
  }
  auto restoreAndDrop = [displays = displays_, taken] {
    // Restored even without slots: a fit in the making may have moved displays already.
    displays->restorePermanent();
    for (const auto& slot : taken) slot.holder->value.reset();
  };
  co_await onQueue(displayQueue_, std::move(restoreAndDrop));
  co_await confirmGone(std::move(gone));
  const Uptime now = queue_->clock().uptime();
  lastStep_ = now;
  trouble_.coolUntil = std::max(trouble_.coolUntil, now + durationOf(kCoolDownAfterPutBackSeconds));
  logFramesAfterPutBack();
}

void ScreenFitter::logFramesAfterPutBack() const {
  if (framesBefore_.empty()) return;
  std::map<std::uint32_t, ScreenFitLayout::Rect> now;
  for (const auto& screen : arranger_.layoutScreens({})) now[screen.id] = screen.old;
  std::string moved;
  for (const auto& [id, before] : framesBefore_) {
    const auto current = now.find(id);
    if (current != now.end() && current->second == before) continue;
    if (!moved.empty()) moved += ", ";
    moved += std::to_string(id) + " " + before.description() + " \u2192 " +
             (current == now.end() ? std::string("gone") : current->second.description());
  }
  if (moved.empty()) {
    kLog.notice("put back: as before");
  } else {
    kLog.error("put back: NOT as before: {}", moved);
  }
}

Async<> ScreenFitter::releaseDisplays(std::set<std::uint32_t> ids) {
  if (ids.empty()) co_return;
  co_await spaced();
  setLastChange(queue_->clock().uptime());
  std::vector<Slot> taken;
  std::erase_if(slots_, [&](const Slot& slot) {
    if (!ids.contains(slot.virtualID)) return false;
    released_.insert(slot.token);
    taken.push_back(slot);
    return true;
  });
  auto drop = [taken] {
    for (const auto& slot : taken) slot.holder->value.reset();
  };
  co_await onQueue(displayQueue_, std::move(drop));
  co_await confirmGone(ids);
  lastStep_ = queue_->clock().uptime();
}

Async<> ScreenFitter::removeAll() {
  std::set<std::uint32_t> ids;
  for (const auto& slot : slots_) ids.insert(slot.virtualID);
  co_await releaseDisplays(std::move(ids));
}

ScreenFitter::ChangeEnd ScreenFitter::cleared(const std::string& step) {
  const auto stop = policy_.stop.value_or(ScreenFitPolicy::Stop::ownerLeft);
  kLog.notice("fit stopped {} ({})", step, ScreenFitPolicy::text(stop));
  planned_.reset();
  perform(policy_.restored());
  return ChangeEnd::stopped(stop);
}

ScreenFitter::ChangeEnd ScreenFitter::failed() {
  planned_.reset();
  fittedDevice_.reset();
  expectation_.reset();
  if (std::holds_alternative<ScreenFitPolicy::Phase::Making>(policy_.phase.value)) {
    // Nothing was announced for a fit that never stood, so nothing is taken back either.
    policy_.phase = ScreenFitPolicy::Phase::idle();
    policy_.owner.reset();
    policy_.stop.reset();
    policy_.timer.reset();
  }
  return ChangeEnd::of(ChangeEnd::Kind::failed);
}

Async<> ScreenFitter::spaced() {
  if (!lastStep_) co_return;
  const double wait =
      std::clamp(kStepSpacingSeconds - secondsSince(*lastStep_), 0.0, kStepSpacingSeconds);
  if (wait > 0) co_await after(durationOf(wait));
}

Async<> ScreenFitter::coolDown() {
  co_await spaced();
  const double left =
      std::chrono::duration<double>(trouble_.coolUntil - queue_->clock().uptime()).count();
  if (left > 0) {
    kLog.notice("resting {:.1f} s before making virtual displays", left);
    co_await after(durationOf(left));
  }
}

Async<> ScreenFitter::confirmGone(std::set<std::uint32_t> ids) {
  ids.erase(0);
  if (ids.empty()) co_return;
  const Uptime start = queue_->clock().uptime();
  // A look that failed tells nothing: until a good look has missed a display, it counts as still
  // listed, so a new fit never starts over a display that may still be there.
  std::set<std::uint32_t> still = ids;
  for (int look = 1;; ++look) {
    if (const auto layout = displays_->layout()) {
      std::erase_if(still, [&](std::uint32_t id) { return layout->find(id) == nullptr; });
      if (still.empty()) {
        kLog.notice("{} virtual display(s) gone after {} ms", ids.size(), millisecondsSince(start));
        co_return;
      }
    }
    co_await after(kGonePause);
    if (look == kGoneLooks) break;
  }
  kLog.error("virtual display still listed 3 s after it was removed ({} of {})", still.size(),
             ids.size());
  lingering_.insert(still.begin(), still.end());
}

}  // namespace orva
