// Making a fit: one virtual display per monitor to fit, then one mirror step per monitor, each
// checked before the next, then the whole arrangement checked once more. Careful rather than
// fast: every change is spaced from the last, the policy is asked at fixed check points whether
// the fit is still wanted, and every way out that ends without a fit leaves the user's arrangement
// as it was.

#include <algorithm>
#include <chrono>

#include "displays/screen_fitter.h"
#include "displays/uncut_pause.h"
#include "platform/log/logger.h"

namespace orva {

namespace {

constexpr auto kAfterLastStep = std::chrono::milliseconds(800);

bool isOk(const ScreenFitCheck::Verdict& verdict) {
  return std::holds_alternative<ScreenFitCheck::Verdict::Ok>(verdict.value);
}

}  // namespace

Async<ScreenFitter::ChangeEnd> ScreenFitter::make(Making making) {
  co_await nextTurn();  // started, not called: the request stores it before it runs
  const ChangeEnd end = co_await makeFit(making);
  change_ = {};
  // Display changes that came while making ran are looked at now, once.
  if (recheckDisplays_) displaysChanged({}, {});
  co_return end;
}

Async<ScreenFitter::ChangeEnd> ScreenFitter::makeFit(Making& making) {
  co_await coolDown();
  if (!policy_.proceed(false)) co_return cleared("before the virtual displays were made");
  if (!making.plan.key) co_return failed();

  const Uptime start = queue_->clock().uptime();
  kLog.notice("making (serial {}): {}{}", making.serial,
              describe(making.plan, making.originals, making.device),
              making.only ? "" : " \u00B7 every monitor");
  kLog.notice("displays (before making): {}", arranger_.describeAll());
  logWindows("before making");
  framesBefore_.clear();
  const auto& basis = making.plan.basis;
  for (const auto& screen : arranger_.layoutScreens({})) {
    if (std::find(basis.begin(), basis.end(), screen.id) != basis.end()) {
      framesBefore_[screen.id] = screen.old;
    }
  }
  for (const auto& target : making.plan.key->targets) making.sizes[target.display] = target.size;
  const auto main = std::find_if(making.screens.begin(), making.screens.end(),
                                 [](const auto& s) { return s.isMain && !s.ours && !s.leftover; });
  making.mainMonitor = main != making.screens.end() ? main->id : physicalID(mainDisplay());

  if (auto end = co_await makeVirtualDisplays(making)) co_return *end;

  const auto steps = planSteps(making);
  std::vector<std::uint32_t> stepless;
  std::set<std::uint32_t> steplessDisplays;
  for (const auto& slot : slots_) {
    const bool hasStep = std::any_of(steps.begin(), steps.end(), [&](const auto& step) {
      return step.physical == slot.physicalID;
    });
    if (hasStep) continue;
    stepless.push_back(slot.physicalID);
    steplessDisplays.insert(slot.virtualID);
  }
  if (!stepless.empty()) {
    kLog.error("no step for {}: those virtual displays go", joinIds(stepless, ","));
    co_await releaseDisplays(steplessDisplays);
  }
  if (steps.empty()) {
    co_await removeAll();
    co_return failed();
  }

  std::string plannedSteps;
  for (const auto& step : steps) {
    const auto slot = std::find_if(slots_.begin(), slots_.end(),
                                   [&](const Slot& s) { return s.physicalID == step.physical; });
    if (!plannedSteps.empty()) plannedSteps += ", ";
    plannedSteps += std::to_string(step.physical) + "\u2192" +
                    (slot != slots_.end() ? std::to_string(slot->virtualID) : std::string("?"));
  }
  kLog.notice("mirror steps (layout order, {}): {}", "all made first", plannedSteps);
  const Uptime mirrorStart = queue_->clock().uptime();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto label = std::to_string(i + 1) + "/" + std::to_string(steps.size());
    if (auto end = co_await mirrorStep(making, steps[i], label)) co_return *end;
  }
  co_await after(kAfterLastStep);

  const auto verdict = ScreenFitCheck::step(observe(arranger_.screens()), making.pairs, ours(),
                                            mainDisplay(), making.mainMonitor);
  if (!isOk(verdict)) co_return co_await wentWrong("the final check", verdict.faults());
  std::string mirrored;
  for (const auto& [physical, virtualID] : making.pairs) {
    if (!mirrored.empty()) mirrored += " ";
    mirrored += std::to_string(physical) + "\u2192" + std::to_string(virtualID);
  }
  kLog.notice("mirrored {} screens ({} ms, {} steps): {} \u00B7 main {}", making.pairs.size(),
              millisecondsSince(mirrorStart), steps.size(), mirrored, mainDisplay());
  co_return co_await finish(making, start);
}

Async<std::optional<ScreenFitter::ChangeEnd>> ScreenFitter::makeVirtualDisplays(Making& making) {
  std::vector<std::uint32_t> targets;
  for (const auto id : making.plan.order) {
    if (making.sizes.contains(id) && making.originals.contains(id)) targets.push_back(id);
  }
  const auto count = static_cast<std::int64_t>(targets.size());
  const auto serials = freeSerials(count);
  for (std::int64_t index = 0; index < count; ++index) {
    if (index > 0) {
      co_await spaced();
      if (!policy_.proceed(false)) {
        co_await removeAll();
        co_return cleared("between virtual displays: removed again");
      }
    }
    const auto monitor = targets[static_cast<std::size_t>(index)];
    const auto made = co_await makeVirtual(monitor, index, count, making.sizes.at(monitor),
                                           making.originals.at(monitor),
                                           serials[static_cast<std::size_t>(index)], making.serial);
    if (made == MadeVirtual::neverOnline) {
      co_await removeAll();
      co_return failed();
    }
  }
  if (slots_.empty()) co_return failed();
  co_return std::nullopt;
}

std::vector<ScreenFitSteps::Step> ScreenFitter::planSteps(const Making& making) const {
  std::set<std::uint32_t> fitted;
  std::set<std::uint32_t> virtuals;
  std::map<std::uint32_t, ScreenFit::Size> waiting;
  for (const auto& slot : slots_) {
    fitted.insert(slot.physicalID);
    virtuals.insert(slot.virtualID);
    ScreenFit::Size bounds;
    if (const auto display = displayNow(slot.virtualID)) {
      const auto rect = DisplayArranger::rect(display->bounds);
      bounds = {rect.width, rect.height};
    }
    waiting[slot.physicalID] = bounds;
  }
  auto layout = arranger_.layoutScreens(virtuals);
  for (auto& screen : layout) {
    const auto size = making.sizes.find(screen.id);
    if (fitted.contains(screen.id) && size != making.sizes.end()) screen.size = size->second;
  }
  return ScreenFitSteps::plan(layout, fitted, waiting);
}

Async<std::optional<ScreenFitter::ChangeEnd>> ScreenFitter::mirrorStep(Making& making,
                                                                       ScreenFitSteps::Step step,
                                                                       std::string label) {
  co_await spaced();
  if (!policy_.proceed(!making.pairs.empty())) {
    co_return co_await stoppedMidway(making.pairs, "before mirror step " + label);
  }
  const auto found = std::find_if(slots_.begin(), slots_.end(),
                                  [&](const Slot& s) { return s.physicalID == step.physical; });
  if (found == slots_.end()) co_return std::nullopt;
  const Slot slot = *found;
  ScreenFitCheck::Pairs all;
  for (const auto& each : slots_) all[each.physicalID] = each.virtualID;
  const auto ourDisplays = ours();
  const ScreenFitCheck::Ids real(making.plan.basis.begin(), making.plan.basis.end());

  const auto readiness = ScreenFitCheck::ready(observe(arranger_.screens()), making.pairs,
                                               {step.physical, slot.virtualID}, ourDisplays, real,
                                               mainDisplay(), making.mainMonitor);
  if (readiness.kind == ScreenFitCheck::Ready::Kind::stale) {
    co_return co_await stale(readiness.why, !making.pairs.empty());
  }
  if (readiness.kind == ScreenFitCheck::Ready::Kind::unsettled) {
    co_return co_await wentWrong("before step " + label, readiness.faults);
  }
  if (auto end = co_await giveVirtualItsMode(making, slot, label)) co_return *end;

  const auto origins = step.origins(all);
  std::string asked;
  std::vector<std::uint32_t> moved;
  for (const auto& [id, rect] : origins) {
    if (!asked.empty()) asked += " ";
    asked += std::to_string(id) + "@" + std::to_string(rect.x) + "," + std::to_string(rect.y);
    moved.push_back(id);
  }
  const auto current = displayNow(slot.virtualID);
  kLog.notice("step {} asks: {}\u2192{} {} \u00B7 origins {} \u00B7 virtual mode {}{}", label,
              step.physical, slot.virtualID, slot.size.description(), asked,
              DisplayArranger::describe(current ? current->mode : std::nullopt), "");

  setLastChange(queue_->clock().uptime());
  const Uptime stepStart = queue_->clock().uptime();
  auto mirror = [arranger = arranger_, pair = DisplayArranger::Pair{step.physical, slot.virtualID},
                 origins] { return arranger.mirror(pair, origins, std::nullopt); };
  const auto result = co_await onQueue(displayQueue_, std::move(mirror));
  lastStep_ = queue_->clock().uptime();

  if (const auto* notTried = std::get_if<DisplayArranger::NotTried>(&result)) {
    co_return co_await stale(notTried->why, !making.pairs.empty());
  }
  if (const auto* refused = std::get_if<DisplayArranger::Refused>(&result)) {
    kLog.error("mirror refused at step {}: {} \u2014 screen fit off until the app restarts", label,
               refused->failure.code);
    setBroken();
    co_await putBack();
    co_return failed();
  }
  const auto& left = std::get<DisplayArranger::Mirrored>(result).leftWhereTheyWere;
  if (!left.empty()) {
    kLog.notice("step {}: left where they were (gone or mirroring): {}", label, joinIds(left, ","));
  }
  making.pairs[step.physical] = slot.virtualID;

  auto settling = co_await settled(making.pairs, ourDisplays, making.mainMonitor);
  if (isOk(settling.verdict)) {
    std::map<std::uint32_t, ScreenFitLayout::Rect> got;
    for (const auto id : moved) {
      if (const auto display = displayNow(id)) got[id] = DisplayArranger::rect(display->bounds);
    }
    ScreenFitCheck::Ids masters;
    for (const auto& [physical, virtualID] : making.pairs) masters.insert(virtualID);
    if (auto faults = ScreenFitCheck::placed(origins, got, masters); !faults.empty()) {
      settling.verdict = ScreenFitCheck::Verdict::wrong(std::move(faults));
    }
  }
  kLog.notice(
      "step {} got in {} ms (checked after {} ms): {} \u00B7 at {} \u00B7 main {}", label,
      millisecondsSince(stepStart), settling.milliseconds,
      isOk(settling.verdict) ? std::string("good") : "WRONG: " + text(settling.verdict.faults()),
      arranger_.frames(moved), mainDisplay());
  kLog.notice("displays (after step {}): {}", label, arranger_.describeAll());
  logWindows("after step " + label);
  if (!isOk(settling.verdict)) {
    co_return co_await wentWrong("step " + label, settling.verdict.faults());
  }
  co_return std::nullopt;
}

Async<std::optional<ScreenFitter::ChangeEnd>> ScreenFitter::giveVirtualItsMode(
    Making& making, const Slot& slot, const std::string& label) {
  const auto wanted = arranger_.hiDPIMode(slot.virtualID, slot.size);
  const auto display = displayNow(slot.virtualID);
  const auto current = display ? display->mode : std::nullopt;
  if (!wanted || (current && current->id == wanted->id)) co_return std::nullopt;

  // A mode of its own, never inside the mirror transaction.
  kLog.notice("step {}: virtual display {} mode {} \u2192 {} (own change)", label, slot.virtualID,
              DisplayArranger::describe(current), DisplayArranger::describe(wanted));
  setLastChange(queue_->clock().uptime());
  auto setMode = [arranger = arranger_, id = slot.virtualID, mode = *wanted] {
    return arranger.setMode(id, mode);
  };
  const auto failure = co_await onQueue(displayQueue_, std::move(setMode));
  lastStep_ = queue_->clock().uptime();
  if (failure) {
    kLog.error("mode change refused at step {}: {} \u2014 screen fit off until the app restarts",
               label, failure->code);
    setBroken();
    if (making.pairs.empty()) {
      co_await removeAll();
    } else {
      co_await putBack();
    }
    co_return failed();
  }
  co_await spaced();
  if (!policy_.proceed(!making.pairs.empty())) {
    co_return co_await stoppedMidway(making.pairs, "before mirror step " + label);
  }
  co_return std::nullopt;
}

Async<ScreenFitter::ChangeEnd> ScreenFitter::finish(Making& making, Uptime start) {
  const auto made = policy_.made(true);
  if (const auto* fitted = std::get_if<ScreenFitPolicy::Made::Fitted>(&made.value)) {
    fittedDevice_ = making.device;
    expectation_ = ScreenFitExpectation(making.screens, making.pairs);
    std::string slotsText;
    for (const auto& slot : slots_) {
      if (!slotsText.empty()) slotsText += ", ";
      slotsText += std::to_string(slot.physicalID) + "\u2192" + slot.size.description() +
                   " (virtual " + std::to_string(slot.virtualID) + ")";
    }
    kLog.notice("fitted {} screens in {} ms: {}", slots_.size(), millisecondsSince(start),
                slotsText);
    if (!policy_.owner) {
      kLog.notice(
          "fitted, but the owner left meanwhile: back in 10 s unless a session takes it over");
    }
    perform(fitted->effects);
    logWindowsLater("2 s after fitting");
    co_return ChangeEnd::of(ChangeEnd::Kind::fitted);
  }
  if (const auto* stopped = std::get_if<ScreenFitPolicy::Made::Stopped>(&made.value)) {
    const auto stop = stopped->stop;
    kLog.notice("fitted, but stopped meanwhile ({}): putting the screen back",
                ScreenFitPolicy::text(stop));
    co_await putBack();
    planned_.reset();
    perform(policy_.restored());
    co_return ChangeEnd::stopped(stop);
  }
  co_await putBack();
  co_return failed();
}

// --- settling, stale changes and stops ---

Async<ScreenFitter::Settling> ScreenFitter::settled(ScreenFitCheck::Pairs pairs,
                                                    ScreenFitCheck::Ids ours,
                                                    std::uint32_t mainMonitor) {
  constexpr int kLooks = 40;
  constexpr auto kPause = std::chrono::milliseconds(50);
  const Uptime start = queue_->clock().uptime();
  ScreenFitCheck::Verdict verdict;
  for (int look = 1; look <= kLooks; ++look) {
    verdict =
        ScreenFitCheck::step(observe(arranger_.screens()), pairs, ours, mainDisplay(), mainMonitor);
    if (isOk(verdict)) break;
    co_await after(kPause);
  }
  co_return Settling{verdict, millisecondsSince(start)};
}

Async<ScreenFitter::ChangeEnd> ScreenFitter::stale(std::string why, bool mirroredAny) {
  kLog.notice("the monitors changed before the mirror ({}): planning again", why);
  if (mirroredAny) {
    co_await putBack();
  } else {
    co_await removeAll();
  }
  // Read after the cleanup: a stop that came meanwhile ends the request instead of a new plan.
  const auto stop = policy_.stop;
  failed();
  co_return stop ? ChangeEnd::stopped(*stop) : ChangeEnd::of(ChangeEnd::Kind::stale);
}

Async<ScreenFitter::ChangeEnd> ScreenFitter::wentWrong(std::string at,
                                                       std::vector<ScreenFitCheck::Fault> faults) {
  const auto virtualDisplays = static_cast<std::int64_t>(slots_.size());
  kLog.error("mirror went wrong at {} ({}): putting everything back ({} virtual displays)", at,
             text(faults), virtualDisplays);
  co_await putBack();
  trouble_.wentWrong(queue_->clock().uptime(), virtualDisplays);
  if (trouble_.wrongSingles >= 2) {
    kLog.error("a mirror went wrong twice: screen fit off until the app restarts");
    setBroken();
  }
  co_return failed();
}

Async<ScreenFitter::ChangeEnd> ScreenFitter::stoppedMidway(ScreenFitCheck::Pairs pairs,
                                                           std::string text) {
  if (pairs.empty()) {
    co_await removeAll();
    text += ": virtual displays removed";
  } else {
    co_await putBack();
    text += ": screen put back";
  }
  co_return cleared(text);
}

ScreenFitCheck::Ids ScreenFitter::ours() const {
  ScreenFitCheck::Ids ids;
  for (const auto& slot : slots_) ids.insert(slot.virtualID);
  return ids;
}

}  // namespace orva
