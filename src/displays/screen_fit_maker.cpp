#include "displays/screen_fit_maker.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "displays/screen_fit_log_text.h"
#include "displays/virtual_display.h"

namespace orva {

const Logger ScreenFitMaker::kLog(LogCategory::screenfit);

namespace {

using Text = ScreenFitLogText;

constexpr auto kAfterLastStep = std::chrono::milliseconds(800);
constexpr int kOnlineLooks = 60;
constexpr auto kRestAfterOnline = std::chrono::milliseconds(800);
constexpr auto kNoNewDisplayAfterNeverOnline = std::chrono::seconds(30);
constexpr double kPointsPerInch = 110;
constexpr double kMillimetersPerInch = 25.4;
// When the desktop gives a monitor no name.
constexpr const char* kUnnamedDisplay = "디스플레이";

bool isOk(const ScreenFitCheck::Verdict& verdict) {
  return std::holds_alternative<ScreenFitCheck::Verdict::Ok>(verdict.value);
}

VirtualDisplay::Settings settingsFor(std::int64_t index, ScreenFit::Size size,
                                     const DisplayArranger::Original& original,
                                     std::uint32_t serial) {
  return {
      .name = index == 0 ? std::string("ORVA") : "ORVA " + std::to_string(index + 1),
      .widthPixels = static_cast<std::uint32_t>(size.width * original.scale),
      .heightPixels = static_cast<std::uint32_t>(size.height * original.scale),
      .refreshRate = 60,
      .hiDPI = original.scale >= 2,
      .widthMillimeters = static_cast<double>(size.width) * kMillimetersPerInch / kPointsPerInch,
      .heightMillimeters = static_cast<double>(size.height) * kMillimetersPerInch / kPointsPerInch,
      .productID = static_cast<std::uint32_t>(index + 1),
      .serial = serial,
  };
}

}  // namespace

ScreenFitMaker::ScreenFitMaker(const ScreenFitDisplays& displays, ScreenFitDelegate& delegate,
                               ScreenFitPutBack& putBack)
    : displays_(displays), delegate_(delegate), putBack_(putBack) {}

Async<ScreenFitChangeEnd> ScreenFitMaker::make(ScreenFitState& state, Making making) {
  co_await nextTurn();
  const ScreenFitChangeEnd end = co_await makeFit(state, making);
  state.change = {};
  delegate_.changeEnded();
  co_return end;
}

Async<ScreenFitChangeEnd> ScreenFitMaker::makeFit(ScreenFitState& state, Making& making) {
  co_await putBack_.coolDown(state);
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
  state.framesBefore.clear();
  const auto& basis = making.plan.basis;
  for (const auto& screen : displays_.arranger().layoutScreens({})) {
    if (std::find(basis.begin(), basis.end(), screen.id) != basis.end()) {
      state.framesBefore[screen.id] = screen.old;
    }
  }
  for (const auto& target : making.plan.key->targets) making.sizes[target.display] = target.size;
  const auto main = std::find_if(making.screens.begin(), making.screens.end(),
                                 [](const auto& s) { return s.isMain && !s.ours && !s.leftover; });
  making.mainMonitor =
      main != making.screens.end() ? main->id : state.physicalID(displays_.mainDisplay());

  if (auto end = co_await makeVirtualDisplays(state, making)) co_return *end;

  const auto steps = planSteps(state, making);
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
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto label = std::to_string(i + 1) + "/" + std::to_string(steps.size());
    if (auto end = co_await mirrorStep(state, making, steps[i], label)) co_return *end;
  }
  co_await after(kAfterLastStep);

  const auto verdict = ScreenFitCheck::step(displays_.observed(), making.pairs, state.ours(),
                                            displays_.mainDisplay(), making.mainMonitor);
  if (!isOk(verdict)) co_return co_await wentWrong(state, "the final check", verdict.faults());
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

Async<std::optional<ScreenFitChangeEnd>> ScreenFitMaker::makeVirtualDisplays(ScreenFitState& state,
                                                                             Making& making) {
  std::vector<std::uint32_t> targets;
  for (const auto id : making.plan.order) {
    if (making.sizes.contains(id) && making.originals.contains(id)) targets.push_back(id);
  }
  const auto count = static_cast<std::int64_t>(targets.size());
  // The screens are read only when there is a display to make.
  const auto serials =
      count > 0 ? state.freeSerials(count, displays_.screens()) : std::vector<std::uint32_t>{};
  for (std::int64_t index = 0; index < count; ++index) {
    if (index > 0) {
      co_await putBack_.spaced(state);
      if (!state.policy.proceed(false)) {
        co_await putBack_.removeAll(state);
        co_return putBack_.cleared(state, "between virtual displays: removed again");
      }
    }
    const auto monitor = targets[static_cast<std::size_t>(index)];
    const auto made = co_await makeVirtual(state, monitor, index, count, making.sizes.at(monitor),
                                           making.originals.at(monitor),
                                           serials[static_cast<std::size_t>(index)], making.serial);
    if (made == MadeVirtual::neverOnline) {
      co_await putBack_.removeAll(state);
      co_return state.failed();
    }
  }
  if (state.slots.empty()) co_return state.failed();
  co_return std::nullopt;
}

std::vector<ScreenFitSteps::Step> ScreenFitMaker::planSteps(const ScreenFitState& state,
                                                            const Making& making) const {
  std::set<std::uint32_t> fitted;
  std::map<std::uint32_t, ScreenFit::Size> waiting;
  for (const auto& slot : state.slots) {
    fitted.insert(slot.physicalID);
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
    if (fitted.contains(screen.id) && size != making.sizes.end()) screen.size = size->second;
  }
  return ScreenFitSteps::plan(layout, fitted, waiting);
}

Async<std::optional<ScreenFitChangeEnd>> ScreenFitMaker::mirrorStep(ScreenFitState& state,
                                                                    Making& making,
                                                                    ScreenFitSteps::Step step,
                                                                    std::string label) {
  co_await putBack_.spaced(state);
  if (!state.policy.proceed(!making.pairs.empty())) {
    co_return co_await stoppedMidway(state, making.pairs, "before mirror step " + label);
  }
  const auto found =
      std::find_if(state.slots.begin(), state.slots.end(),
                   [&](const ScreenFitState::Slot& s) { return s.physicalID == step.physical; });
  if (found == state.slots.end()) co_return std::nullopt;
  const ScreenFitState::Slot slot = *found;
  const auto all = state.slotPairs();
  const auto ourDisplays = state.ours();
  const ScreenFitCheck::Ids real(making.plan.basis.begin(), making.plan.basis.end());

  const auto readiness =
      ScreenFitCheck::ready(displays_.observed(), making.pairs, {step.physical, slot.virtualID},
                            ourDisplays, real, displays_.mainDisplay(), making.mainMonitor);
  if (readiness.kind == ScreenFitCheck::Ready::Kind::stale) {
    co_return co_await stale(state, readiness.why, !making.pairs.empty());
  }
  if (readiness.kind == ScreenFitCheck::Ready::Kind::unsettled) {
    co_return co_await wentWrong(state, "before step " + label, readiness.faults);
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
  auto mirror = [arranger = displays_.arranger(),
                 pair = DisplayArranger::Pair{step.physical, slot.virtualID},
                 origins] { return arranger.mirror(pair, origins, std::nullopt); };
  const auto result = co_await onQueue(displays_.displayQueue(), std::move(mirror));
  state.lastStep = displays_.now();

  if (const auto* notTried = std::get_if<DisplayArranger::NotTried>(&result)) {
    co_return co_await stale(state, notTried->why, !making.pairs.empty());
  }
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
                Text::joinIds(left, ","));
  }
  making.pairs[step.physical] = slot.virtualID;

  auto settling = co_await settled(making.pairs, ourDisplays, making.mainMonitor);
  if (isOk(settling.verdict)) {
    std::map<std::uint32_t, ScreenFitLayout::Rect> got;
    for (const auto id : moved) {
      if (const auto display = displays_.displayNow(id)) {
        got[id] = DisplayArranger::rect(display->bounds);
      }
    }
    ScreenFitCheck::Ids masters;
    for (const auto& [physical, virtualID] : making.pairs) masters.insert(virtualID);
    if (auto faults = ScreenFitCheck::placed(origins, got, masters); !faults.empty()) {
      settling.verdict = ScreenFitCheck::Verdict::wrong(std::move(faults));
    }
  }
  kLog.notice("step {} got in {} ms (checked after {} ms): {} \u00B7 at {} \u00B7 main {}", label,
              displays_.millisecondsSince(stepStart), settling.milliseconds,
              isOk(settling.verdict) ? std::string("good")
                                     : "WRONG: " + Text::faults(settling.verdict.faults()),
              displays_.arranger().frames(moved), displays_.mainDisplay());
  kLog.notice("displays (after step {}): {}", label, displays_.arranger().describeAll());
  displays_.logWindows("after step " + label);
  if (!isOk(settling.verdict)) {
    co_return co_await wentWrong(state, "step " + label, settling.verdict.faults());
  }
  co_return std::nullopt;
}

Async<std::optional<ScreenFitChangeEnd>> ScreenFitMaker::giveVirtualItsMode(
    ScreenFitState& state, Making& making, const ScreenFitState::Slot& slot,
    const std::string& label) {
  const auto wanted = displays_.arranger().hiDPIMode(slot.virtualID, slot.size);
  const auto display = displays_.displayNow(slot.virtualID);
  const auto current = display ? display->mode : std::nullopt;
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
    if (making.pairs.empty()) {
      co_await putBack_.removeAll(state);
    } else {
      co_await putBack_.putBack(state);
    }
    co_return state.failed();
  }
  co_await putBack_.spaced(state);
  if (!state.policy.proceed(!making.pairs.empty())) {
    co_return co_await stoppedMidway(state, making.pairs, "before mirror step " + label);
  }
  co_return std::nullopt;
}

Async<ScreenFitChangeEnd> ScreenFitMaker::finish(ScreenFitState& state, Making& making,
                                                 Uptime start) {
  const auto made = state.policy.made(true);
  if (const auto* fitted = std::get_if<ScreenFitPolicy::Made::Fitted>(&made.value)) {
    state.fittedDevice = making.device;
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
    co_await putBack_.putBack(state);
    state.planned.reset();
    delegate_.perform(state.policy.restored());
    co_return ScreenFitChangeEnd::stopped(stop);
  }
  co_await putBack_.putBack(state);
  co_return state.failed();
}

Async<ScreenFitMaker::MadeVirtual> ScreenFitMaker::makeVirtual(
    ScreenFitState& state, std::uint32_t monitor, std::int64_t index, std::int64_t count,
    ScreenFit::Size size, DisplayArranger::Original original, std::uint32_t serial,
    std::int64_t fit) {
  const std::int64_t token = ++state.tokens;
  delegate_.configurationChanged(displays_.now());
  const auto settings = settingsFor(index, size, original, serial);
  struct Created {
    std::shared_ptr<ScreenFitState::Holder> holder;
    std::uint32_t id = 0;
    std::string name;
  };
  // Made where the configuration is changed; its end reaches the fitter from there.
  auto create = [displays = displays_, settings, monitor, ended = delegate_.whenEnded(fit, token)] {
    Created created{.holder = nullptr, .id = 0, .name = displays.screenName(monitor)};
    auto display = VirtualDisplay::make(displays.services(), settings, displays.displayQueue(),
                                        std::move(ended));
    if (display && display->displayID() != 0) {
      created.id = display->displayID();
      created.holder = std::make_shared<ScreenFitState::Holder>();
      created.holder->value = std::move(display);
    }
    return created;
  };
  const Created created = co_await onQueue(displays_.displayQueue(), std::move(create));
  state.lastStep = displays_.now();

  if (!created.holder) {
    state.released.insert(token);
    kLog.error("virtual display {}/{} refused {} for display {}: that monitor stays as it is",
               index + 1, count, size.description(), monitor);
    co_return MadeVirtual::refused;
  }
  state.slots.push_back({.physicalID = monitor,
                         .original = original,
                         .size = size,
                         .physicalName = created.name.empty() ? kUnnamedDisplay : created.name,
                         .virtualID = created.id,
                         .holder = created.holder,
                         .token = token});
  const Uptime start = displays_.now();
  auto waitForIt = [arranger = displays_.arranger(), id = created.id,
                    queue = displays_.queue()](std::function<void(bool)> done) {
    arranger.waitUntilOnline(id, kOnlineLooks, queue, std::move(done));
  };
  const bool online = co_await untilCalled<bool>(std::move(waitForIt));
  if (!online) {
    kLog.error("virtual display never came online: no new one for 30 s");
    state.trouble.coolUntil =
        std::max(state.trouble.coolUntil, displays_.now() + kNoNewDisplayAfterNeverOnline);
    co_return MadeVirtual::neverOnline;
  }
  kLog.notice("virtual display {}/{} online after {} ms: {} for {} at {} (p{} s{})", index + 1,
              count, displays_.millisecondsSince(start), created.id, monitor,
              displays_.arranger().frames({created.id}), settings.productID, settings.serial);
  co_await after(kRestAfterOnline);
  co_return MadeVirtual::made;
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

// --- settling, stale changes and stops ---

Async<ScreenFitMaker::Settling> ScreenFitMaker::settled(ScreenFitCheck::Pairs pairs,
                                                        ScreenFitCheck::Ids ours,
                                                        std::uint32_t mainMonitor) {
  constexpr int kLooks = 40;
  constexpr auto kPause = std::chrono::milliseconds(50);
  const Uptime start = displays_.now();
  ScreenFitCheck::Verdict verdict;
  for (int look = 1; look <= kLooks; ++look) {
    verdict = ScreenFitCheck::step(displays_.observed(), pairs, ours, displays_.mainDisplay(),
                                   mainMonitor);
    if (isOk(verdict)) break;
    co_await after(kPause);
  }
  co_return Settling{verdict, displays_.millisecondsSince(start)};
}

Async<ScreenFitChangeEnd> ScreenFitMaker::stale(ScreenFitState& state, std::string why,
                                                bool mirroredAny) {
  kLog.notice("the monitors changed before the mirror ({}): planning again", why);
  if (mirroredAny) {
    co_await putBack_.putBack(state);
  } else {
    co_await putBack_.removeAll(state);
  }
  // Read after the cleanup: a stop that came meanwhile ends the request instead of a new plan.
  const auto stop = state.policy.stop;
  state.failed();
  co_return stop ? ScreenFitChangeEnd::stopped(*stop)
                 : ScreenFitChangeEnd::of(ScreenFitChangeEnd::Kind::stale);
}

Async<ScreenFitChangeEnd> ScreenFitMaker::wentWrong(ScreenFitState& state, std::string at,
                                                    std::vector<ScreenFitCheck::Fault> faults) {
  const auto virtualDisplays = static_cast<std::int64_t>(state.slots.size());
  kLog.error("mirror went wrong at {} ({}): putting everything back ({} virtual displays)", at,
             Text::faults(faults), virtualDisplays);
  co_await putBack_.putBack(state);
  countTrouble(state, virtualDisplays);
  co_return state.failed();
}

void ScreenFitMaker::countTrouble(ScreenFitState& state, std::int64_t virtualDisplays) {
  state.trouble.wentWrong(displays_.now(), virtualDisplays);
  if (state.trouble.wrongSingles >= 2) {
    kLog.error("a mirror went wrong twice: screen fit off until the app restarts");
    delegate_.turnOff();
  }
}

Async<ScreenFitChangeEnd> ScreenFitMaker::stoppedMidway(ScreenFitState& state,
                                                        ScreenFitCheck::Pairs pairs,
                                                        std::string text) {
  if (pairs.empty()) {
    co_await putBack_.removeAll(state);
    text += ": virtual displays removed";
  } else {
    co_await putBack_.putBack(state);
    text += ": screen put back";
  }
  co_return putBack_.cleared(state, text);
}

}  // namespace orva
