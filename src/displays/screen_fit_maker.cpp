/*
 * Runs a whole fit as one coroutine: cool down, record the monitors' frames, make the virtual
 * displays, plan the mirror steps, take them one by one, check the result and ask the policy
 * whether the fit still stands. The state and the making are shared by reference with the helpers,
 * which add slots and mirrored pairs as they go. A helper that returns an end has already finished
 * the change, so the maker passes that end on and does nothing more. The order matters: steps are
 * planned from virtual displays that exist, and the expectation is stored only after the final
 * check.
 */
#include "displays/screen_fit_maker.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "displays/screen_fit_log_text.h"

namespace orva {

const Logger ScreenFitMaker::kLog(LogCategory::screenfit);

namespace {

using Text = ScreenFitLogText;

constexpr auto kAfterLastStep = std::chrono::milliseconds(800);

}  // namespace

// Members are initialised in the order the class declares them, so wayOut_ already exists when
// mirrorStep_ takes a reference to it.
ScreenFitMaker::ScreenFitMaker(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate,
                               ScreenFitPutBack& putBack)
    : displays_(displays),
      delegate_(delegate),
      putBack_(putBack),
      wayOut_(displays, delegate, putBack),
      virtuals_(displays, delegate, putBack),
      mirrorStep_(displays, delegate, putBack, wayOut_) {}

// The making is taken by value and so lives in this coroutine's frame, which lets makeFit hold a
// reference to it across its suspensions.
Async<ScreenFitChangeEnd> ScreenFitMaker::make(ScreenFitState& state, Making making) {
  co_await nextTurn();
  const ScreenFitChangeEnd end = co_await makeFit(state, making);
  // Cleared before the delegate is told, so that whatever changeEnded() starts finds no change
  // still recorded. Every end of makeFit passes through here.
  state.change = {};
  delegate_.changeEnded();
  co_return end;
}

Async<ScreenFitChangeEnd> ScreenFitMaker::makeFit(ScreenFitState& state, Making& making) {
  co_await putBack_.coolDown(state);
  // False says that nothing is mirrored yet; the mirror steps ask the same question with true once
  // a pair exists.
  if (!state.policy.proceed(false)) {
    co_return putBack_.cleared(state, "before the virtual displays were made");
  }
  if (!making.plan.key) co_return state.failed();

  const Uptime start = displays_.now();
  kLog.notice("making (serial {}): {}{}", making.serial,
              describe(state, making.plan, making.originals, making.device),
              making.only ? "" : " \u00B7 every monitor");
  kLog.notice("displays (before making): {}", displays_.arranger().describeAll());
  displays_.logWindows("before making");
  // Taken before a virtual display is made, since adding one can move the monitors. Only monitors
  // of the plan's basis are kept, and frames from an earlier attempt are dropped first.
  state.framesBefore.clear();
  const auto& basis = making.plan.basis;
  for (const auto& screen : displays_.arranger().layoutScreens({})) {
    if (std::find(basis.begin(), basis.end(), screen.id) != basis.end()) {
      state.framesBefore[screen.id] = screen.old;
    }
  }
  for (const auto& target : making.plan.key->targets) making.sizes[target.display] = target.size;
  // The planned screens decide which monitor is main. Only when none of the user's own is flagged
  // is the current main display used, translated to its physical id because it may be a virtual
  // one.
  const auto main = std::find_if(making.screens.begin(), making.screens.end(),
                                 [](const auto& s) { return s.isMain && !s.ours && !s.leftover; });
  making.mainMonitor =
      main != making.screens.end() ? main->id : state.physicalID(displays_.mainDisplay());

  if (auto end = co_await virtuals_.makeAll(state, making)) co_return *end;

  const auto steps = planSteps(state, making);
  // A slot whose monitor got no step would leave a virtual display that nothing mirrors. With
  // slots for monitors 1 and 2 and a step for 1 only, 2 is stepless and its virtual display is
  // released before the mirroring starts.
  std::vector<std::uint32_t> stepless;
  std::set<std::uint32_t> steplessDisplays;
  for (const auto& slot : state.slots) {
    const bool hasStep = std::any_of(steps.begin(), steps.end(), [&](const auto& step) {
      return step.physical == slot.physicalID;
    });
    if (hasStep) continue;
    stepless.push_back(slot.physicalID);
    steplessDisplays.insert(slot.virtualID);
  }
  if (!stepless.empty()) {
    kLog.error("no step for {}: those virtual displays go", Text::joinIds(stepless, ","));
    co_await putBack_.releaseDisplays(state, steplessDisplays);
  }
  // Nothing is mirrored at this point, so removing the virtual displays is enough and no mirror
  // has to be undone.
  if (steps.empty()) {
    co_await putBack_.removeAll(state);
    co_return state.failed();
  }

  std::string plannedSteps;
  const auto pairs = state.slotPairs();
  for (const auto& step : steps) {
    const auto slot = pairs.find(step.physical);
    if (!plannedSteps.empty()) plannedSteps += ", ";
    plannedSteps += std::to_string(step.physical) + "\u2192" +
                    (slot != pairs.end() ? std::to_string(slot->second) : std::string("?"));
  }
  kLog.notice("mirror steps (layout order, {}): {}", "all made first", plannedSteps);
  const Uptime mirrorStart = displays_.now();
  // Steps run strictly one after another, since each is checked against the pairs mirrored before
  // it. The label counts from one: the second of three steps is "2/3".
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto label = std::to_string(i + 1) + "/" + std::to_string(steps.size());
    if (auto end = co_await mirrorStep_.take(state, making, steps[i], label)) co_return *end;
  }
  co_await after(kAfterLastStep);

  // Every step was checked on its own, but a later one or the system may have disturbed an earlier
  // pair, so all pairs are looked at together after a last pause.
  const auto verdict = ScreenFitCheck::step(displays_.observed(), making.pairs, state.ours(),
                                            displays_.mainDisplay(), making.mainMonitor);
  if (!verdict.isOk()) {
    co_return co_await wayOut_.wentWrong(state, "the final check", verdict.faults());
  }
  std::string mirrored;
  for (const auto& [physical, virtualID] : making.pairs) {
    if (!mirrored.empty()) mirrored += " ";
    mirrored += std::to_string(physical) + "\u2192" + std::to_string(virtualID);
  }
  kLog.notice("mirrored {} screens ({} ms, {} steps): {} \u00B7 main {}", making.pairs.size(),
              displays_.millisecondsSince(mirrorStart), steps.size(), mirrored,
              displays_.mainDisplay());
  co_return co_await finish(state, making, start);
}

// Builds the input for the step planner: the current layout with the fitted monitors at their
// coming sizes, and where the waiting virtual displays take up room. It changes nothing itself, so
// it can only be right once the virtual displays have been made.
std::vector<ScreenFitSteps::Step> ScreenFitMaker::planSteps(const ScreenFitState& state,
                                                            const Making& making) const {
  std::set<std::uint32_t> fitted;
  std::map<std::uint32_t, ScreenFit::Size> waiting;
  for (const auto& slot : state.slots) {
    fitted.insert(slot.physicalID);
    // A virtual display that can't be read right now keeps the default size here, yet still gets
    // its entry in the waiting map.
    ScreenFit::Size bounds;
    if (const auto display = displays_.displayNow(slot.virtualID)) {
      const auto rect = DisplayArranger::rect(display->bounds);
      bounds = {rect.width, rect.height};
    }
    waiting[slot.physicalID] = bounds;
  }
  auto layout = displays_.arranger().layoutScreens(state.ours());
  for (auto& screen : layout) {
    const auto size = making.sizes.find(screen.id);
    // Both conditions are needed: sizes also holds targets that may have no slot, and those
    // monitors keep the size the arranger reported.
    if (fitted.contains(screen.id) && size != making.sizes.end()) screen.size = size->second;
  }
  return ScreenFitSteps::plan(layout, fitted, waiting);
}

Async<ScreenFitChangeEnd> ScreenFitMaker::finish(ScreenFitState& state, Making& making,
                                                 Uptime start) {
  // The policy has the last word, because the owner may have left or a stop may have come in
  // during the waits. It answers fitted, stopped, or neither, and only the first keeps the
  // arrangement.
  const auto made = state.policy.made(true);
  if (const auto* fitted = std::get_if<ScreenFitPolicy::Made::Fitted>(&made.value)) {
    state.fittedDevice = making.device;
    // Set before the effects are performed, so that whatever they set off can already be judged
    // against this fit.
    state.expectation = ScreenFitExpectation(making.screens, making.pairs);
    std::string slotsText;
    for (const auto& slot : state.slots) {
      if (!slotsText.empty()) slotsText += ", ";
      slotsText += std::to_string(slot.physicalID) + "\u2192" + slot.size.description() +
                   " (virtual " + std::to_string(slot.virtualID) + ")";
    }
    kLog.notice("fitted {} screens in {} ms: {}", state.slots.size(),
                displays_.millisecondsSince(start), slotsText);
    if (!state.policy.owner) {
      kLog.notice(
          "fitted, but the owner left meanwhile: back in 10 s unless a session takes it over");
    }
    delegate_.perform(fitted->effects);
    displays_.logWindowsLater("2 s after fitting");
    co_return ScreenFitChangeEnd::of(ScreenFitChangeEnd::Kind::fitted);
  }
  if (const auto* stopped = std::get_if<ScreenFitPolicy::Made::Stopped>(&made.value)) {
    const auto stop = stopped->stop;
    kLog.notice("fitted, but stopped meanwhile ({}): putting the screen back",
                ScreenFitPolicy::text(stop));
    // The screen is put back before the policy is told it is restored, and the plan is dropped so
    // that it no longer counts as the current one.
    co_await putBack_.putBack(state);
    state.planned.reset();
    delegate_.perform(state.policy.restored());
    co_return ScreenFitChangeEnd::stopped(stop);
  }
  // Neither fitted nor stopped: the mirrors already stand, so they are undone before the failure
  // is reported.
  co_await putBack_.putBack(state);
  co_return state.failed();
}

std::string ScreenFitMaker::describe(
    const ScreenFitState& state, const ScreenFitPlan& plan,
    const std::map<std::uint32_t, DisplayArranger::Original>& originals,
    ScreenFit::Size device) const {
  const std::uint32_t main = state.physicalID(displays_.mainDisplay());
  std::map<std::uint32_t, ScreenFit::Size> targets;
  if (plan.key) {
    for (const auto& target : plan.key->targets) targets[target.display] = target.size;
  }
  std::vector<std::string> entries;
  for (const auto id : plan.order) {
    const auto original = originals.find(id);
    const auto target = targets.find(id);
    // The star marks the main monitor. An id missing from the originals shows "?" for its points
    // and 0 for its scale, and one without a target ends in "→?", so a gap in the plan stays
    // visible in the line.
    entries.push_back(
        fmt::format("{}{}({}@{})\u2192{}", id, id == main ? "*" : "",
                    original != originals.end() ? original->second.points.description() : "?",
                    original != originals.end() ? original->second.scale : 0,
                    target != targets.end() ? target->second.description() : "?"));
  }
  std::vector<std::string> skipped;
  for (const auto& [id, why] : plan.skipped) {
    skipped.push_back(std::to_string(id) + " " + std::string(ScreenFitPlan::text(why)));
  }
  std::vector<std::string> vendors;
  for (const auto& screen : displays_.screens()) {
    // Vendors are written in upper-case hexadecimal: screen 3 with vendor 255 reads "3:FF".
    vendors.push_back(fmt::format("{}:{:X}", screen.id, screen.vendor));
  }
  std::string text =
      "device " + device.description() + " \u00B7 " + std::to_string(plan.basis.size()) +
      " screens \u00B7 " + fmt::format("{}", fmt::join(entries, " \u00B7 ")) + " \u00B7 skipped " +
      (skipped.empty() ? std::string("none") : fmt::format("{}", fmt::join(skipped, ", ")));
  if (!plan.leftovers.empty()) {
    text += " \u00B7 left out " + fmt::format("{}", fmt::join(plan.leftovers, ","));
  }
  return text + " \u00B7 vendors " + fmt::format("{}", fmt::join(vendors, " "));
}

}  // namespace orva
