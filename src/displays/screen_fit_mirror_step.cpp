/*
 * Mirrors one monitor onto its virtual display and makes sure the result holds before the next
 * step may start. A step waits out the spacing, asks the policy, checks that the arrangement is
 * still the expected one, gives the virtual display its mode, mirrors on the display queue and
 * then looks repeatedly until the picture settles. An empty result means the maker may go on; a
 * value means the change is over and its clean-up has already run. The pairs in the making grow by
 * one per successful mirror, and they decide how much a way out has to undo.
 */
#include "displays/screen_fit_mirror_step.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "displays/screen_fit_log_text.h"
#include "displays/screen_fit_settling.h"

namespace orva {

const Logger ScreenFitMirrorStep::kLog(LogCategory::screenfit);

ScreenFitMirrorStep::ScreenFitMirrorStep(const ScreenFitDisplays& displays,
                                         ScreenFitDelegate& delegate, ScreenFitPutBack& putBack,
                                         ScreenFitWayOut& wayOut)
    : displays_(displays), delegate_(delegate), putBack_(putBack), wayOut_(wayOut) {}

Async<std::optional<ScreenFitChangeEnd>> ScreenFitMirrorStep::take(ScreenFitState& state,
                                                                   ScreenFitMaking& making,
                                                                   ScreenFitSteps::Step step,
                                                                   std::string label) {
  // The wait comes before the question, so the policy's answer is fresh when the step begins.
  co_await putBack_.spaced(state);
  if (!state.policy.proceed(!making.pairs.empty())) {
    co_return co_await wayOut_.stoppedMidway(state, making.pairs, "before mirror step " + label);
  }
  const auto found =
      std::find_if(state.slots.begin(), state.slots.end(),
                   [&](const ScreenFitState::Slot& s) { return s.physicalID == step.physical; });
  // Without a slot there is nothing to mirror onto; the step is skipped and the change goes on.
  if (found == state.slots.end()) co_return std::nullopt;
  // A copy, because the slots can change while this coroutine is suspended and an iterator into
  // them could then dangle.
  const ScreenFitState::Slot slot = *found;
  const auto all = state.slotPairs();
  const auto ourDisplays = state.ours();
  const ScreenFitCheck::Ids real(making.plan.basis.begin(), making.plan.basis.end());

  // Two different refusals follow: stale means the plan no longer matches the displays, unsettled
  // means the pairs made so far show faults.
  const auto readiness =
      ScreenFitCheck::ready(displays_.observed(), making.pairs, {step.physical, slot.virtualID},
                            ourDisplays, real, displays_.mainDisplay(), making.mainMonitor);
  if (readiness.kind == ScreenFitCheck::Ready::Kind::stale) {
    co_return co_await wayOut_.stale(state, readiness.why, !making.pairs.empty());
  }
  if (readiness.kind == ScreenFitCheck::Ready::Kind::unsettled) {
    co_return co_await wayOut_.wentWrong(state, "before step " + label, readiness.faults);
  }
  if (auto end = co_await giveVirtualItsMode(state, making, slot, label)) co_return *end;

  const auto origins = step.origins(all);
  std::string asked;
  std::vector<std::uint32_t> moved;
  for (const auto& [id, rect] : origins) {
    if (!asked.empty()) asked += " ";
    asked += std::to_string(id) + "@" + std::to_string(rect.x) + "," + std::to_string(rect.y);
    moved.push_back(id);
  }
  const auto current = displays_.displayNow(slot.virtualID);
  kLog.notice("step {} asks: {}\u2192{} {} \u00B7 origins {} \u00B7 virtual mode {}{}", label,
              step.physical, slot.virtualID, slot.size.description(), asked,
              DisplayArranger::describe(current ? current->mode : std::nullopt), "");

  delegate_.configurationChanged(displays_.now());
  const Uptime stepStart = displays_.now();
  // Everything is captured by value, since the closure runs on another queue and must not reach
  // into this frame or the shared state.
  auto mirror = [arranger = displays_.arranger(),
                 pair = DisplayArranger::Pair{step.physical, slot.virtualID},
                 origins] { return arranger.mirror(pair, origins, std::nullopt); };
  const auto result = co_await onQueue(displays_.displayQueue(), std::move(mirror));
  // Stamped before the result is examined, so that a refused attempt counts as the last step too.
  state.lastStep = displays_.now();

  // This step's pair is not recorded yet, so the flag tells only whether earlier steps mirrored
  // something.
  if (const auto* notTried = std::get_if<DisplayArranger::NotTried>(&result)) {
    co_return co_await wayOut_.stale(state, notTried->why, !making.pairs.empty());
  }
  // A refusal by the system turns the feature off instead of being retried, and earlier mirrors
  // are undone.
  if (const auto* refused = std::get_if<DisplayArranger::Refused>(&result)) {
    kLog.error("mirror refused at step {}: {} \u2014 screen fit off until the app restarts", label,
               refused->failure.code);
    delegate_.turnOff();
    co_await putBack_.putBack(state);
    co_return state.failed();
  }
  const auto& left = std::get<DisplayArranger::Mirrored>(result).leftWhereTheyWere;
  if (!left.empty()) {
    kLog.notice("step {}: left where they were (gone or mirroring): {}", label,
                ScreenFitLogText::joinIds(left, ","));
  }
  // Recorded only once the mirror was accepted and before the check, so that the check expects
  // this pair and a way out from here on knows of it.
  making.pairs[step.physical] = slot.virtualID;

  auto settling = co_await settled(making.pairs, ourDisplays, making.mainMonitor);
  settling.verdict = placed(settling, making, origins, moved);
  kLog.notice("step {} got in {} ms (checked after {} ms): {} \u00B7 at {} \u00B7 main {}", label,
              displays_.millisecondsSince(stepStart), settling.milliseconds,
              settling.verdict.isOk()
                  ? std::string("good")
                  : "WRONG: " + ScreenFitLogText::faults(settling.verdict.faults()),
              displays_.arranger().frames(moved), displays_.mainDisplay());
  kLog.notice("displays (after step {}): {}", label, displays_.arranger().describeAll());
  displays_.logWindows("after step " + label);
  if (!settling.verdict.isOk()) {
    co_return co_await wayOut_.wentWrong(state, "step " + label, settling.verdict.faults());
  }
  co_return std::nullopt;
}

// Adds the check of positions to a verdict that is already good. A bad one is returned as it is,
// since frames say little while the mirrors themselves are wrong.
ScreenFitCheck::Verdict ScreenFitMirrorStep::placed(
    Settling settling, const ScreenFitMaking& making,
    const std::map<std::uint32_t, ScreenFitLayout::Rect>& origins,
    const std::vector<std::uint32_t>& moved) const {
  if (!settling.verdict.isOk()) return settling.verdict;
  std::map<std::uint32_t, ScreenFitLayout::Rect> got;
  for (const auto id : moved) {
    // A display that can't be read gets no entry, which leaves it to the check to deal with an
    // origin that has no frame.
    if (const auto display = displays_.displayNow(id)) {
      got[id] = DisplayArranger::rect(display->bounds);
    }
  }
  ScreenFitCheck::Ids masters;
  for (const auto& [physical, virtualID] : making.pairs) masters.insert(virtualID);
  if (auto faults = ScreenFitCheck::placed(origins, got, masters); !faults.empty()) {
    return ScreenFitCheck::Verdict::wrong(std::move(faults));
  }
  return settling.verdict;
}

// Switches the virtual display to the HiDPI mode of its slot's size, if it isn't there yet. An
// empty result means the mirror may follow, whether or not a change was needed.
Async<std::optional<ScreenFitChangeEnd>> ScreenFitMirrorStep::giveVirtualItsMode(
    ScreenFitState& state, ScreenFitMaking& making, const ScreenFitState::Slot& slot,
    const std::string& label) {
  const auto wanted = displays_.arranger().hiDPIMode(slot.virtualID, slot.size);
  const auto display = displays_.displayNow(slot.virtualID);
  const auto current = display ? display->mode : std::nullopt;
  // No such mode, or already in it: there is no change to make, and so no second wait either.
  if (!wanted || (current && current->id == wanted->id)) co_return std::nullopt;

  // A mode of its own, never inside the mirror transaction.
  kLog.notice("step {}: virtual display {} mode {} \u2192 {} (own change)", label, slot.virtualID,
              DisplayArranger::describe(current), DisplayArranger::describe(wanted));
  delegate_.configurationChanged(displays_.now());
  auto setMode = [arranger = displays_.arranger(), id = slot.virtualID, mode = *wanted] {
    return arranger.setMode(id, mode);
  };
  const auto failure = co_await onQueue(displays_.displayQueue(), std::move(setMode));
  state.lastStep = displays_.now();
  if (failure) {
    kLog.error("mode change refused at step {}: {} \u2014 screen fit off until the app restarts",
               label, failure->code);
    delegate_.turnOff();
    // With no pair yet, only the virtual displays have to go. Once a monitor mirrors, as at step 2
    // after a good step 1, the arrangement has to be put back as well.
    if (making.pairs.empty()) {
      co_await putBack_.removeAll(state);
    } else {
      co_await putBack_.putBack(state);
    }
    co_return state.failed();
  }
  // The mode change was a change of its own, so the mirror after it must be spaced again, and the
  // policy is asked again because the fit may have been given up during the wait.
  co_await putBack_.spaced(state);
  if (!state.policy.proceed(!making.pairs.empty())) {
    co_return co_await wayOut_.stoppedMidway(state, making.pairs, "before mirror step " + label);
  }
  co_return std::nullopt;
}

// Pairs and ids come by value, so the coroutine compares every look with the same expectation even
// if the caller's change meanwhile.
Async<ScreenFitMirrorStep::Settling> ScreenFitMirrorStep::settled(ScreenFitCheck::Pairs pairs,
                                                                  ScreenFitCheck::Ids ours,
                                                                  std::uint32_t mainMonitor) {
  const Uptime start = displays_.now();
  ScreenFitCheck::Verdict verdict;
  // One good look need not end the loop: the settling rule weighs the number of the look and its
  // verdict. When it gives up, one last pause passes and the verdict of the latest look is
  // returned without looking again, so the milliseconds include that pause.
  for (int look = 1;; ++look) {
    verdict = ScreenFitCheck::step(displays_.observed(), pairs, ours, displays_.mainDisplay(),
                                   mainMonitor);
    const auto next = ScreenFitSettling::afterLook(look, verdict.isOk());
    if (next == ScreenFitSettling::Next::settled) break;
    co_await after(ScreenFitSettling::kPause);
    if (next == ScreenFitSettling::Next::pauseThenGiveUp) break;
  }
  co_return Settling{verdict, displays_.millisecondsSince(start)};
}

}  // namespace orva
