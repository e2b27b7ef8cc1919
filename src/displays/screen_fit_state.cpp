/*
 * Answers the fitter's questions about the current fit from the slots, the policy and a few
 * remembered times. A slot ties a virtual display to the monitor it stands for, and the lookups
 * here translate between the two, so that a plan made during a fit still describes the real
 * monitors. The timing methods take the present time as an argument and only compute; the waiting
 * is done by the caller. A few methods at the end change the state when a session asks, a fit is
 * forgotten or a fit fails.
 */
#include "displays/screen_fit_state.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "displays/screen_fit_displays.h"

namespace orva {

namespace {

constexpr double kStepSpacingSeconds = 0.8;
// A fit that breaks this soon after its last step went wrong in the making.
constexpr double kFreshFitSeconds = 6.0;
// holdBack() reports a rest longer than this as coolingDown; exactly 10 s still passes.
constexpr double kLongestCoolDownToWait = 10.0;

// Signed: negative when `to` lies before `from`, which coolDownLeft() passes on once the rest is
// over.
double secondsBetween(Uptime from, Uptime to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

bool ScreenFitState::fitted() const {
  return std::holds_alternative<ScreenFitPolicy::Phase::Fitted>(policy.phase.value);
}

// An empty owner equals no session, so a fit whose owner has left is being made for nobody.
bool ScreenFitState::making(const Uuid& owner) const {
  return std::holds_alternative<ScreenFitPolicy::Phase::Making>(policy.phase.value) &&
         policy.owner == owner;
}

std::vector<DisplayAliases::Alias> ScreenFitState::aliases() const {
  // Slots can exist before the fit stands; until then no alias is given out.
  if (!fitted()) return {};
  std::vector<DisplayAliases::Alias> aliases;
  for (const auto& slot : slots) {
    aliases.push_back({slot.virtualID, slot.physicalID, slot.physicalName});
  }
  return aliases;
}

// An id that is not one of the fit's virtual displays comes back unchanged, so callers may pass
// either kind.
std::uint32_t ScreenFitState::physicalID(std::uint32_t display) const {
  for (const auto& slot : slots) {
    if (slot.virtualID == display) return slot.physicalID;
  }
  return display;
}

ScreenFitCheck::Ids ScreenFitState::ours() const {
  ScreenFitCheck::Ids ids;
  for (const auto& slot : slots) ids.insert(slot.virtualID);
  return ids;
}

ScreenFitCheck::Pairs ScreenFitState::slotPairs() const {
  ScreenFitCheck::Pairs pairs;
  for (const auto& slot : slots) pairs[slot.physicalID] = slot.virtualID;
  return pairs;
}

ScreenFitState::CurrentPlan ScreenFitState::plan(
    ScreenFit::Size device, const std::vector<DisplayArranger::ScreenState>& screens,
    bool mainOnly) const {
  std::map<std::uint32_t, std::uint32_t> ourDisplays;
  std::map<std::uint32_t, ScreenFitPlan::Mode> fittedModes;
  std::map<std::uint32_t, DisplayArranger::Original> fittedOriginals;
  for (const auto& slot : slots) {
    ourDisplays[slot.virtualID] = slot.physicalID;
    fittedModes[slot.physicalID] = {slot.original.points, slot.original.scale};
    fittedOriginals[slot.physicalID] = slot.original;
  }
  const std::uint32_t main = ScreenFitDisplays::mainOf(screens);
  CurrentPlan current;
  // During a fit the main display may be one of the virtual ones, so it is translated to its
  // monitor before the plan is limited to it.
  if (mainOnly) current.only = physicalID(main);
  current.screens =
      ScreenFitPlan::screens(ScreenFitDisplays::observe(screens), ourDisplays, fittedModes, main);
  for (const auto& state : screens) {
    if (state.vendor == VirtualDisplay::vendorID() || ourDisplays.contains(state.id)) continue;
    // For a monitor already in the fit, the original kept in its slot wins over the one the screen
    // reports. A monitor with neither gets no entry.
    if (auto before = fittedOriginals.find(state.id); before != fittedOriginals.end()) {
      current.originals[state.id] = before->second;
    } else if (state.original) {
      current.originals[state.id] = *state.original;
    }
  }
  current.plan = ScreenFitPlan::make(device, current.screens, 4, current.only);
  return current;
}

// Gives the lowest serials from 1 up that no foreign virtual display of the same vendor uses. With
// 1 and 3 taken and a count of 2, the result is 2 and 4. Serials of the fit's own displays count
// as free.
std::vector<std::uint32_t> ScreenFitState::freeSerials(
    std::int64_t count, const std::vector<DisplayArranger::ScreenState>& screens) const {
  if (count <= 0) return {};
  const auto held = ours();
  std::set<std::uint32_t> taken;
  for (const auto& screen : screens) {
    if (screen.vendor == VirtualDisplay::vendorID() && !held.contains(screen.id)) {
      taken.insert(screen.serial);
    }
  }
  std::vector<std::uint32_t> serials;
  for (std::uint32_t n = 1; static_cast<std::int64_t>(serials.size()) < count; ++n) {
    if (!taken.contains(n)) serials.push_back(n);
  }
  return serials;
}

double ScreenFitState::spacingWait(Uptime now) const {
  if (!lastStep) return 0;
  // 0.3 s after the last step this gives 0.5 s. The clamp makes it 0 once the spacing has passed,
  // and caps it at 0.8 s if `now` lies before the step.
  return std::clamp(kStepSpacingSeconds - secondsBetween(*lastStep, now), 0.0, kStepSpacingSeconds);
}

double ScreenFitState::coolDownLeft(Uptime now) const {
  return secondsBetween(now, trouble.coolUntil);
}

bool ScreenFitState::lastStepFresh(Uptime now) const {
  const double age =
      lastStep ? secondsBetween(*lastStep, now) : std::numeric_limits<double>::infinity();
  return age < kFreshFitSeconds;
}

bool ScreenFitState::latePowerEvent(double stamp) const {
  // NaN compares false, so it is late too.
  return !(stamp >= lastPowerEvent);
}

ScreenFitState::HoldBack ScreenFitState::holdBack(Uptime now) const {
  // Comes first because a display still listed holds a fit back however short the rest is.
  if (!lingering.empty()) return HoldBack::lingering;
  if (std::max(0.0, coolDownLeft(now)) > kLongestCoolDownToWait) return HoldBack::coolingDown;
  return HoldBack::none;
}

void ScreenFitState::forgetGone(const std::vector<std::uint32_t>& online) {
  std::erase_if(lingering, [&](std::uint32_t id) {
    return std::find(online.begin(), online.end(), id) == online.end();
  });
}

void ScreenFitState::requested(const Uuid& owner) {
  // A request that answers a refit this session was asked for uses up the mark and keeps the
  // budget, so repeated refits draw on the same one. Any other request starts a new budget.
  if (refitAsked == owner) {
    refitAsked.reset();
  } else {
    refitBudget = RefitBudget{};
  }
}

void ScreenFitState::forgetFit() {
  planned.reset();
  fittedDevice.reset();
  expectation.reset();
}

ScreenFitChangeEnd ScreenFitState::failed() {
  forgetFit();
  // Only a fit in the making is reset to idle; in another phase the policy keeps its owner and
  // timer. The slots are left alone here.
  if (std::holds_alternative<ScreenFitPolicy::Phase::Making>(policy.phase.value)) {
    policy.phase = ScreenFitPolicy::Phase::idle();
    policy.owner.reset();
    policy.stop.reset();
    policy.timer.reset();
  }
  return ScreenFitChangeEnd::of(ScreenFitChangeEnd::Kind::failed);
}

}  // namespace orva
