// The screen fitter's facts between steps and the decisions it reads from them, in virtual time.

#include "displays/screen_fit_state.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Phase = ScreenFitPolicy::Phase;
using HoldBack = ScreenFitState::HoldBack;

constexpr std::uint32_t kPanel = 1;
constexpr std::uint32_t kSide = 2;
constexpr std::uint32_t kPanelVirtual = 1000;
constexpr std::uint32_t kSideVirtual = 1001;

// An hour into uptime, so that steps before it and after it are both times.
const Uptime kNow = Uptime{} + 1h;

// Negative seconds give times before kNow. The tables below count backwards and pass the negated
// value: 0.3 s ago becomes -0.3 here, and an "ago" of -3600 lands an hour after kNow.
Uptime secondsFromNow(double seconds) {
  return kNow + std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

// Only the two ids and the name differ between slots. Each call makes a fresh Holder, so no two
// slots share one.
ScreenFitState::Slot slot(std::uint32_t physicalID, std::uint32_t virtualID, std::string name) {
  return {.physicalID = physicalID,
          .original = {},
          .size = {},
          .physicalName = std::move(name),
          .virtualID = virtualID,
          .holder = std::make_shared<ScreenFitState::Holder>(),
          .token = 1};
}

// Both monitors fitted to virtual displays, in the phase given.
ScreenFitState twoSlots(Phase phase) {
  ScreenFitState state;
  state.slots = {slot(kPanel, kPanelVirtual, "Panel"), slot(kSide, kSideVirtual, "Side")};
  state.policy.phase = std::move(phase);
  return state;
}

// Names the panel alone, although twoSlots fills a slot for both monitors. The alias test still
// expects both names in the fitted phase, so aliases must come from the slots and not from the
// key.
ScreenFitPolicy::Key panelKey() {
  return ScreenFitPolicy::Key(std::vector<ScreenFitPolicy::Key::Target>{{kPanel, {2128, 982}}});
}

Phase fittedPhase() { return Phase::fitted(panelKey()); }

// The lookup falls back to the id it was given. 1000 becomes 1 through its slot, while 42 and 0
// match no slot and a monitor's own id is already the answer, so these come back unchanged.
TEST(ScreenFitState, AVirtualDisplayMapsToItsMonitorAndAnyOtherDisplayToItself) {
  const auto state = twoSlots(fittedPhase());
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> table = {
      {kPanelVirtual, kPanel}, {kSideVirtual, kSide}, {kPanel, kPanel}, {42, 42}, {0, 0}};
  for (const auto& [display, monitor] : table) {
    EXPECT_EQ(state.physicalID(display), monitor) << display;
  }
  EXPECT_EQ(ScreenFitState{}.physicalID(kPanelVirtual), kPanelVirtual) << "no slot, no mapping";
}

TEST(ScreenFitState, AliasesOnlyWhileTheFitStands) {
  struct Case {
    const char* name;
    Phase phase;
    bool named;
  };
  // The slots are the same in all four rows, so the phase alone decides. ElementsAre also fixes
  // the order, which is that of the slots.
  const std::vector<Case> table = {
      {"idle", Phase::idle(), false},
      {"making", Phase::making(panelKey()), false},
      {"fitted", fittedPhase(), true},
      {"putting back", Phase::restoring(), false},
  };
  for (const auto& [name, phase, named] : table) {
    const auto aliases = twoSlots(phase).aliases();
    if (named) {
      EXPECT_THAT(aliases, ElementsAre(DisplayAliases::Alias{kPanelVirtual, kPanel, "Panel"},
                                       DisplayAliases::Alias{kSideVirtual, kSide, "Side"}))
          << name;
    } else {
      EXPECT_THAT(aliases, IsEmpty()) << name << ": the slots are kept until the displays go";
    }
  }
}

TEST(ScreenFitState, StepsKeepEightTenthsOfASecondApart) {
  struct Case {
    const char* name;
    std::optional<double> lastStepAgo;
    double wait;
  };
  // The wait is 0.8 less the time since the last step, kept between 0 and 0.8. A step 0.3 s ago
  // leaves 0.5, and one a minute ago leaves 0 rather than a negative wait. A stamp an hour ahead
  // would come to 3600.8 without the upper bound.
  const std::vector<Case> table = {
      {"no step yet", std::nullopt, 0},
      {"this instant", 0, 0.8},
      {"0.3 s ago", 0.3, 0.5},
      {"0.8 s ago", 0.8, 0},
      {"a minute ago", 60, 0},
      {"stamped in the future", -3600, 0.8},  // never longer than the spacing
  };
  for (const auto& [name, ago, wait] : table) {
    ScreenFitState state;
    if (ago) state.lastStep = secondsFromNow(-*ago);
    EXPECT_NEAR(state.spacingWait(kNow), wait, 1e-9) << name;
  }
}

TEST(ScreenFitState, AFitBreakingWithinSixSecondsOfItsLastStepWentWrongInTheMaking) {
  struct Case {
    std::optional<double> lastStepAgo;
    bool fresh;
  };
  // The six seconds are an open bound: 5.999 is still fresh, 6 is not. Without any step there is
  // nothing to be fresh. The -1 in the failure message stands for that row.
  const std::vector<Case> table = {
      {std::nullopt, false}, {0, true}, {5.999, true}, {6, false}, {60, false}};
  for (const auto& [ago, fresh] : table) {
    ScreenFitState state;
    if (ago) state.lastStep = secondsFromNow(-*ago);
    EXPECT_EQ(state.lastStepFresh(kNow), fresh) << (ago ? *ago : -1);
  }
}

TEST(ScreenFitState, APowerWordStampedBeforeTheLastOneIsLate) {
  ScreenFitState state;
  state.lastPowerEvent = 100;
  // A stamp equal to the last one is accepted; only an earlier one is late. NaN compares false
  // with everything, so a plain "stamp < last" would let it through; it has to count as late
  // because it is not at or after 100.
  const std::vector<std::pair<double, bool>> table = {
      {99.999, true},
      {100, false},
      {250, false},
      {std::numeric_limits<double>::quiet_NaN(), true},
  };
  for (const auto& [stamp, late] : table) {
    EXPECT_EQ(state.latePowerEvent(stamp), late) << stamp;
  }
}

TEST(ScreenFitState, NewDisplaysWaitOutACoolDownOfTenSecondsAtMost) {
  struct Case {
    const char* name;
    double coolLeft;
    HoldBack holdBack;
  };
  // The bound is inclusive: exactly ten seconds left does not hold back, 10.001 does. The time
  // left is reported as it is, so a cool-down that ended five seconds ago gives -5 and not 0.
  const std::vector<Case> table = {
      {"twelve seconds", 12, HoldBack::coolingDown},
      {"just over ten", 10.001, HoldBack::coolingDown},
      {"ten", 10, HoldBack::none},
      {"nine", 9, HoldBack::none},
      {"over", -5, HoldBack::none},
  };
  for (const auto& [name, left, holdBack] : table) {
    ScreenFitState state;
    state.trouble.coolUntil = secondsFromNow(left);
    EXPECT_NEAR(state.coolDownLeft(kNow), left, 1e-6) << name;
    EXPECT_EQ(state.holdBack(kNow), holdBack) << name;
    // Set after the first check, so each row is tried both ways. In the first two rows lingering
    // must displace coolingDown, which shows the precedence.
    state.lingering = {kPanelVirtual};
    EXPECT_EQ(state.holdBack(kNow), HoldBack::lingering) << name << ": a lingering display first";
  }
}

TEST(ScreenFitState, FreeSerialsSkipOurListedDisplaysNoSlotHolds) {
  const auto ours = [](std::uint32_t id, std::uint32_t serial) {
    DisplayArranger::ScreenState screen;
    screen.id = id;
    screen.vendor = VirtualDisplay::vendorID();
    screen.serial = serial;
    return screen;
  };
  const auto someoneElses = [](std::uint32_t id, std::uint32_t serial) {
    DisplayArranger::ScreenState screen;
    screen.id = id;
    screen.vendor = 0x10AC;
    screen.serial = serial;
    return screen;
  };
  struct Case {
    const char* name;
    std::vector<DisplayArranger::ScreenState> screens;
    std::int64_t count;
    std::vector<std::uint32_t> free;
  };
  // Serials are handed out from 1 upwards, leaving out those in use. With 1 and 3 on displays 50
  // and 51, which no slot holds, two free ones are 2 and 4. Display 1000 belongs to a slot, so its
  // serial 1 may be given again, and a serial under another vendor blocks nothing.
  const std::vector<Case> table = {
      {"none listed", {}, 2, {1, 2}},
      {"ours going away", {ours(50, 1), ours(51, 3)}, 2, {2, 4}},
      {"ours held by a slot", {ours(kPanelVirtual, 1)}, 2, {1, 2}},
      {"another vendor's", {someoneElses(7, 1)}, 1, {1}},
      {"none asked", {ours(50, 1)}, 0, {}},
  };
  const auto state = twoSlots(fittedPhase());
  for (const auto& [name, screens, count, free] : table) {
    EXPECT_EQ(state.freeSerials(count, screens), free) << name;
  }
}

}  // namespace
}  // namespace orva
