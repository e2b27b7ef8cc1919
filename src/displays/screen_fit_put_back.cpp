/*
 * Undoes a fit in paced steps that switch between two queues: the state is read and changed on the
 * fitter's queue, while the display work runs on the display queue. A step waits out the spacing,
 * tells the delegate that the configuration changes, takes its slots out of the state, drops their
 * displays, and then polls until the system stops listing them. The time of the step is recorded
 * last, and the next step's spacing is measured from it. A full put-back also restores the old
 * arrangement and sets a rest, which coolDown() waits out before new displays are made.
 */
#include "displays/screen_fit_put_back.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

namespace orva {

const Logger ScreenFitPutBack::kLog(LogCategory::screenfit);

namespace {

constexpr double kCoolDownAfterPutBackSeconds = 2.0;
// Sixty looks of 50 ms make the 3 s that confirmGone() names in its error text, so the two values
// and that text belong together.
constexpr auto kGonePause = std::chrono::milliseconds(50);
constexpr int kGoneLooks = 60;  // 3 s of pauses

Duration durationOf(double seconds) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

ScreenFitPutBack::ScreenFitPutBack(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate)
    : displays_(displays), delegate_(delegate) {}

Async<ScreenFitChangeEnd> ScreenFitPutBack::restore(ScreenFitState& state,
                                                    ScreenFitPolicy::Reason reason) {
  co_await nextTurn();
  const Uptime start = displays_.now();
  // Counted now because putBack() empties the slots; read afterwards, the log would say 0.
  const auto virtualDisplays = static_cast<std::int64_t>(state.slots.size());
  displays_.logWindows("before putting back");
  co_await putBack(state);
  kLog.notice("screen back to normal ({}) in {} ms \u00B7 {} virtual displays gone",
              ScreenFitPolicy::text(reason), displays_.millisecondsSince(start), virtualDisplays);
  state.planned.reset();
  state.fittedDevice.reset();
  delegate_.perform(state.policy.restored());
  displays_.logWindowsLater("2 s after putting back");
  // Cleared before changeEnded(), so that whatever the delegate does in that call finds no change
  // recorded as running.
  state.change = {};
  delegate_.changeEnded();
  co_return ScreenFitChangeEnd::of(ScreenFitChangeEnd::Kind::restored);
}

Async<> ScreenFitPutBack::putBack(ScreenFitState& state) {
  co_await spaced(state);
  delegate_.configurationChanged(displays_.now());
  // Taken out before the first wait on the display queue, so code that runs on the fitter's queue
  // meanwhile no longer counts these displays as the fit's own.
  auto taken = std::exchange(state.slots, {});
  state.expectation.reset();
  std::set<std::uint32_t> gone;
  for (const auto& slot : taken) {
    state.released.insert(slot.token);
    gone.insert(slot.virtualID);
  }
  // Captures copies and not the state, which belongs to the fitter's queue. The copied slots share
  // their holders with the originals, so resetting a holder through a copy drops the real display.
  auto restoreAndDrop = [services = displays_.services(), taken] {
    // Restored even without slots: a fit in the making may have moved displays already.
    services->restorePermanent();
    for (const auto& slot : taken) slot.holder->value.reset();
  };
  co_await onQueue(displays_.displayQueue(), std::move(restoreAndDrop));
  co_await confirmGone(state, std::move(gone));
  const Uptime now = displays_.now();
  state.lastStep = now;
  // The later time wins, so a longer rest already set is kept: one ending in 8 s stays, one ending
  // in 1 s is extended to 2 s.
  state.trouble.coolUntil =
      std::max(state.trouble.coolUntil, now + durationOf(kCoolDownAfterPutBackSeconds));
  logFramesAfterPutBack(state);
}

// Compares just the displays recorded before the fit; one that has appeared since is not reported.
// Without recorded frames nothing is logged.
void ScreenFitPutBack::logFramesAfterPutBack(const ScreenFitState& state) const {
  if (state.framesBefore.empty()) return;
  std::map<std::uint32_t, ScreenFitLayout::Rect> now;
  for (const auto& screen : displays_.arranger().layoutScreens({})) now[screen.id] = screen.old;
  std::string moved;
  for (const auto& [id, before] : state.framesBefore) {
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

Async<> ScreenFitPutBack::releaseDisplays(ScreenFitState& state, std::set<std::uint32_t> ids) {
  // Returns before the spacing, so an empty set costs no wait and leaves the last step's time as
  // it was.
  if (ids.empty()) co_return;
  co_await spaced(state);
  delegate_.configurationChanged(displays_.now());
  std::vector<ScreenFitState::Slot> taken;
  // The predicate also collects: a matching slot is noted as released and copied before it is
  // erased, and the copy keeps the holder alive until the display queue resets it.
  std::erase_if(state.slots, [&](const ScreenFitState::Slot& slot) {
    if (!ids.contains(slot.virtualID)) return false;
    state.released.insert(slot.token);
    taken.push_back(slot);
    return true;
  });
  auto drop = [taken] {
    for (const auto& slot : taken) slot.holder->value.reset();
  };
  co_await onQueue(displays_.displayQueue(), std::move(drop));
  co_await confirmGone(state, ids);
  state.lastStep = displays_.now();
}

Async<> ScreenFitPutBack::removeAll(ScreenFitState& state) {
  co_await releaseDisplays(state, state.ours());
}

// Settles the plan and the policy but drops no display. The stop is read before restored() is
// applied to the policy; without a recorded one, the owner is taken to have left.
ScreenFitChangeEnd ScreenFitPutBack::cleared(ScreenFitState& state, const std::string& step) {
  const auto stop = state.policy.stop.value_or(ScreenFitPolicy::Stop::ownerLeft);
  kLog.notice("fit stopped {} ({})", step, ScreenFitPolicy::text(stop));
  state.planned.reset();
  delegate_.perform(state.policy.restored());
  return ScreenFitChangeEnd::stopped(stop);
}

Async<> ScreenFitPutBack::spaced(ScreenFitState& state) {
  const double wait = state.spacingWait(displays_.now());
  if (wait > 0) co_await after(durationOf(wait));
}

Async<> ScreenFitPutBack::coolDown(ScreenFitState& state) {
  // The rest is measured after the spacing, so the two overlap: with 0.5 s of spacing and 2 s of
  // rest left, the whole wait is 2 s and not 2.5 s.
  co_await spaced(state);
  const double left = state.coolDownLeft(displays_.now());
  if (left > 0) {
    kLog.notice("resting {:.1f} s before making virtual displays", left);
    co_await after(durationOf(left));
  }
}

Async<> ScreenFitPutBack::confirmGone(ScreenFitState& state, std::set<std::uint32_t> ids) {
  // 0 is the system's null display id, so there is no display to wait for.
  ids.erase(0);
  if (ids.empty()) co_return;
  const Uptime start = displays_.now();
  // A look that failed tells nothing: until a good look has missed a display, it counts as still
  // listed, so a new fit never starts over a display that may still be there.
  std::set<std::uint32_t> still = ids;
  for (int look = 1;; ++look) {
    if (const auto layout = displays_.services()->layout()) {
      // The set only shrinks: a display missed by one good look is not looked for again.
      std::erase_if(still, [&](std::uint32_t id) { return layout->find(id) == nullptr; });
      if (still.empty()) {
        kLog.notice("{} virtual display(s) gone after {} ms", ids.size(),
                    displays_.millisecondsSince(start));
        co_return;
      }
    }
    co_await after(kGonePause);
    // Checked after the pause, so the sixtieth look is followed by its pause too, and no further
    // look is taken.
    if (look == kGoneLooks) break;
  }
  kLog.error("virtual display still listed 3 s after it was removed ({} of {})", still.size(),
             ids.size());
  // From here on holdBack() reports lingering, until forgetGone() finds these ids offline.
  state.lingering.insert(still.begin(), still.end());
}

}  // namespace orva
