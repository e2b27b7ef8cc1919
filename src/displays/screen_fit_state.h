#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "displays/display_aliases.h"
#include "displays/display_arranger.h"
#include "displays/mirror_trouble.h"
#include "displays/refit_budget.h"
#include "displays/screen_fit_change_end.h"
#include "displays/screen_fit_check.h"
#include "displays/screen_fit_expectation.h"
#include "displays/screen_fit_layout.h"
#include "displays/screen_fit_plan.h"
#include "displays/screen_fit_policy.h"
#include "displays/virtual_display.h"
#include "platform/dispatch/async.h"
#include "platform/dispatch/clock.h"
#include "platform/uuid.h"
#include "values/screen_fit_size.h"

namespace orva {

// Everything the screen fitter knows between one step and the next: what is fitted, for which
// phone, what is in flight, and the pacing and trouble that hold the next change back. One value,
// owned by the fitter and handed to its making, put-back and watch, so that each decision reads
// the same facts. Its own decisions read no clock: the time is a parameter.
struct ScreenFitState {
  // A virtual display kept alive for as long as a slot needs it; letting go of it removes the
  // display, for every copy of the slot.
  struct Holder {
    std::optional<VirtualDisplay> value;
  };
  // One monitor fitted (or being fitted) to a virtual display.
  struct Slot {
    std::uint32_t physicalID = 0;
    DisplayArranger::Original original;
    ScreenFit::Size size;
    std::string physicalName;
    std::uint32_t virtualID = 0;
    std::shared_ptr<Holder> holder;
    std::int64_t token = 0;
  };
  // The plan for the screens as they are now, with what the making needs besides.
  struct CurrentPlan {
    ScreenFitPlan plan;
    std::map<std::uint32_t, DisplayArranger::Original> originals;
    std::vector<ScreenFitPlan::Screen> screens;
    std::optional<std::uint32_t> only = std::nullopt;  // the monitor the plan is limited to
  };
  // Why a fit the policy would make is not tried now.
  enum class HoldBack { none, lingering, coolingDown };

  // --- what stands and what is in flight

  ScreenFitPolicy policy;
  Async<ScreenFitChangeEnd> change;  // the running change; at most one
  std::vector<Slot> slots;
  std::optional<ScreenFitPlan> planned;
  std::optional<ScreenFit::Size> fittedDevice;
  std::optional<ScreenFitExpectation> expectation;
  std::map<std::uint32_t, ScreenFitLayout::Rect> framesBefore;  // of the screens the fit changes

  // --- pacing and trouble

  std::optional<Uptime> lastStep;
  MirrorTrouble trouble;
  std::set<std::uint32_t> lingering;  // removed, yet still listed when last looked for
  std::set<std::int64_t> released;    // tokens of virtual displays let go of on purpose
  std::int64_t tokens = 0;

  // --- what the watch remembers

  bool recheckDisplays = false;
  bool lookAgainPending = false;
  RefitBudget refitBudget;
  std::optional<Uuid> refitAsked;
  std::vector<std::uint32_t> leftoversLogged;
  double lastPowerEvent = 0;

  // A change exists until it has ended; one that ended before it was stored counts as none.
  bool changing() const { return change.valid() && !change.isDone(); }
  bool fitted() const;
  bool making(const Uuid& owner) const;

  // The fitted virtual displays under their monitors' ids and names; none unless a fit stands.
  std::vector<DisplayAliases::Alias> aliases() const;
  // A virtual display's monitor; any other display is itself.
  std::uint32_t physicalID(std::uint32_t display) const;
  // The virtual displays the slots hold.
  ScreenFitCheck::Ids ours() const;
  // Every slot's monitor and virtual display.
  ScreenFitCheck::Pairs slotPairs() const;
  // With `mainOnly`, limited to the monitor of the main display.
  CurrentPlan plan(ScreenFit::Size device, const std::vector<DisplayArranger::ScreenState>& screens,
                   bool mainOnly) const;
  // `count` serial numbers for new virtual displays: those of our displays still listed though
  // no slot holds them (going away, or left by an earlier run) are kept.
  std::vector<std::uint32_t> freeSerials(
      std::int64_t count, const std::vector<DisplayArranger::ScreenState>& screens) const;

  // Seconds the next display step waits to keep its spacing from the last.
  double spacingWait(Uptime now) const;
  // Seconds until new virtual displays may be made; not positive: none to wait.
  double coolDownLeft(Uptime now) const;
  // The last step is so recent that a fit breaking now went wrong in the making.
  bool lastStepFresh(Uptime now) const;
  // A sleep or wake word stamped earlier than the last one came late.
  bool latePowerEvent(double stamp) const;
  // Whether a fit the policy would make waits.
  HoldBack holdBack(Uptime now) const;

  // Lingering displays no longer among those `online` are gone at last.
  void forgetGone(const std::vector<std::uint32_t>& online);

  // A session asks for a fit: the refit a display change asked of it keeps its budget, any other
  // request starts a fresh one.
  void requested(const Uuid& owner);

  // Every trace of the fit is gone: nothing planned, fitted or expected.
  void forgetFit();
  // A change ended without a fit: a fit in the making returns to idle without announcing
  // anything, since nothing was announced for it.
  ScreenFitChangeEnd failed();
};

}  // namespace orva
