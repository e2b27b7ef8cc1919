/*
 * Checks how a fit is taken down and how the fitter hears of display changes, on simulated
 * displays and a clock that moves only when a test lets it. The put-back tests call the parts
 * directly on the fixture's state, read and changed through onFitter, and measure the virtual time
 * each coroutine takes. That time follows from two stamps in the state, the last step and the end
 * of the cool-down, so the order of calls within a test decides the waits it sees. The watcher
 * tests post or provoke display notices and read the outcome from the log.
 */
#include <gmock/gmock.h>

#include "displays/screen_fitter.h"
#include "screen_fitter_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

class ScreenFitterPutBack : public test::ScreenFitterTest {
 protected:
  // Runs a coroutine of the fitter and lets virtual time pass until it ends; the time it took.
  Duration runToEnd(const std::function<Async<>()>& operation) {
    const Uptime start = clock->uptime();
    auto task = onFitter([&] { return operation(); });
    // The loop looks before it passes time, so an operation that needs no waiting measures 0 s;
    // otherwise the result is a multiple of 10 ms, ten seconds at most.
    for (int step = 0; step < 1000 && !task.isDone(); ++step) pass(10ms);
    EXPECT_TRUE(task.isDone());
    return clock->uptime() - start;
  }
  std::optional<Uptime> lastStep() {
    return onFitter([&] { return state.lastStep; });
  }
};

TEST_F(ScreenFitterPutBack, WithoutSlotsItStillRestoresAndStampsTheStepAndTheCoolDown) {
  runToEnd([&] { return putBack.putBack(state); });
  EXPECT_EQ(services->restores(), 1);
  EXPECT_EQ(lastStep(), clock->uptime());
  // With nothing to wait for, the put-back ends at the moment it began, so every stamp can be
  // compared with the present uptime.
  EXPECT_EQ(onFitter([&] { return state.trouble.coolUntil; }), clock->uptime() + 2s);
  EXPECT_EQ(partsOwner.lastChange, clock->uptime());
  EXPECT_THAT(lines(), Not(Contains(HasSubstr("gone after"))));
}

TEST_F(ScreenFitterPutBack, TwoPutBacksInARowAreAtLeastEightTenthsOfASecondApart) {
  // No step came before this one, so there is nothing to keep a distance from; it leaves the stamp
  // that makes the next one wait the full 800 ms.
  EXPECT_EQ(runToEnd([&] { return putBack.putBack(state); }), 0s);
  EXPECT_EQ(runToEnd([&] { return putBack.putBack(state); }), 800ms);
}

TEST_F(ScreenFitterPutBack, RestoreDropsTheVirtualDisplaysAndTellsWhatWasPutBack) {
  const auto virtualID = standFit(owner);
  onFitter([&] {
    partsOwner.perform(state.policy.left(owner));
    // The policy only returns effects; performing them is what starts the restore that
    // state.change then holds.
    partsOwner.perform(state.policy.revokeAtMac());
    return 0;
  });
  // Copied while the restore still runs: state.change is no longer valid once it ends, as checked
  // below, so the result has to be read from this copy.
  auto restoring = onFitter([&] { return state.change; });
  pass(800ms);
  ASSERT_TRUE(restoring.isDone());
  EXPECT_EQ(restoring.result(), ScreenFitChangeEnd::of(ScreenFitChangeEnd::Kind::restored));
  EXPECT_THAT(online(), ElementsAre(kBuiltIn));
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_TRUE(onFitter([&] { return state.released.contains(1); })) << "its end is no news";
  EXPECT_THAT(lines(), Contains("windows by screen (before putting back): none"));
  EXPECT_THAT(lines(), Contains("1 virtual display(s) gone after 0 ms"));
  EXPECT_THAT(lines(), Contains("put back: as before"));
  EXPECT_TRUE(
      logged("screen back to normal (revoked at the Mac) in 800 ms \u00B7 1 virtual displays gone"))
      << "the put-back keeps its 0.8 s from the last step";
  EXPECT_TRUE(onFitter([&] {
    return !state.planned && !state.fittedDevice && !state.expectation && !state.change.valid() &&
           state.slots.empty();
  }));
  EXPECT_EQ(onFitter([&] { return state.policy.phase; }), ScreenFitPolicy::Phase::idle());
  // The second census comes two seconds after the restore and does not hold it up: the change has
  // already ended while this line is still absent.
  EXPECT_THAT(lines(), Not(Contains("windows by screen (2 s after putting back): none")));
  pass(2s);
  EXPECT_THAT(lines(), Contains("windows by screen (2 s after putting back): none"));
  EXPECT_NE(virtualID, 0u);
}

struct FramesCase {
  const char* name;
  ScreenFitLayout::Rect before;  // of the built-in panel
  bool sideBefore;               // the side monitor was recorded before the fit
  std::string line;
};

class ScreenFitterFrames : public ScreenFitterPutBack,
                           public testing::WithParamInterface<FramesCase> {};

TEST_P(ScreenFitterFrames, ComparesEveryFrameRecordedBeforeTheFit) {
  addSideMonitor();
  onFitter([&] {
    // Display 9 is not online, so leaving it recorded yields "gone". The side monitor is online as
    // display 2 but was not recorded, and the comparison says nothing about it.
    state.framesBefore = {{kBuiltIn, GetParam().before}, {9, {0, 982, 800, 600}}};
    if (!GetParam().sideBefore) state.framesBefore.erase(9);
    return 0;
  });
  runToEnd([&] { return putBack.putBack(state); });
  EXPECT_THAT(lines(), Contains(GetParam().line));
}

// A single point counts as a difference: a panel recorded at 1,0 and now at 0,0 is reported with
// its id, its old frame and its new one.
INSTANTIATE_TEST_SUITE_P(
    Frames, ScreenFitterFrames,
    testing::Values(FramesCase{"AsBefore", {0, 0, 1512, 982}, false, "put back: as before"},
                    FramesCase{
                        "OnePointOff",
                        {1, 0, 1512, 982},
                        false,
                        "put back: NOT as before: 1 1,0 1512\u00D7982 \u2192 0,0 1512\u00D7982"},
                    FramesCase{"Gone",
                               {0, 0, 1512, 982},
                               true,
                               "put back: NOT as before: 9 0,982 800\u00D7600 \u2192 gone"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenFitterPutBack, ADisplayThatNeverLeavesIsWaitedForThreeSecondsAndLingers) {
  // The built-in panel stands in for a display that stays listed. The zero beside it is dropped
  // before counting, hence "1 of 1" and not "1 of 2".
  EXPECT_EQ(runToEnd([&] { return putBack.confirmGone(state, {0, kBuiltIn}); }), 3s);
  EXPECT_THAT(lines(),
              ElementsAre("virtual display still listed 3 s after it was removed (1 of 1)"));
  EXPECT_THAT(onFitter([&] { return state.lingering; }), ElementsAre(kBuiltIn));
}

TEST_F(ScreenFitterPutBack, IdZeroIsNotWaitedFor) {
  EXPECT_EQ(runToEnd([&] { return putBack.confirmGone(state, {0}); }), 0s);
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(ScreenFitterPutBack, AFailingQueryIsNeverTakenAsGone) {
  services->setFaults({.unreadable = true});
  // Display 42 is not online, so a readable list would end the wait at once. An unreadable one
  // proves nothing, and the wait runs its full three seconds.
  EXPECT_EQ(runToEnd([&] { return putBack.confirmGone(state, {42}); }), 3s);
  EXPECT_THAT(onFitter([&] { return state.lingering; }), ElementsAre(42u));
}

TEST_F(ScreenFitterPutBack, ReleasingSomeDisplaysKeepsTheOtherSlotsAndTheArrangement) {
  const auto virtualID = standFit(owner);
  // Gets past the 0.8 s spacing after the fit's last step. The unknown id 77 in the next call
  // matches no slot and does no harm.
  pass(1s);
  runToEnd([&] { return putBack.releaseDisplays(state, {virtualID, 77}); });
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_EQ(services->restores(), 0);
  EXPECT_TRUE(onFitter([&] { return state.slots.empty(); }));
  EXPECT_EQ(lastStep(), clock->uptime());
  // The release has just stamped a step, so any further removal would have to wait 800 ms; with no
  // slots left that wait is skipped.
  EXPECT_EQ(runToEnd([&] { return putBack.removeAll(state); }), 0s) << "nothing left: no pause";
}

TEST_F(ScreenFitterPutBack, ClearedWithoutAStopReportsOwnerLeft) {
  // No stop was recorded in the policy, so cleared has to name a reason itself and falls back to
  // ownerLeft.
  const auto end = onFitter([&] { return putBack.cleared(state, "before mirror step 1/1"); });
  EXPECT_EQ(end, ScreenFitChangeEnd::stopped(ScreenFitPolicy::Stop::ownerLeft));
  EXPECT_THAT(lines(), Contains("fit stopped before mirror step 1/1 (ownerLeft)"));
}

TEST_F(ScreenFitterPutBack, FailedResetsAFitInTheMakingButLeavesAStandingOne) {
  standFit(owner);
  const auto before = onFitter([&] { return state.policy; });
  EXPECT_EQ(onFitter([&] { return state.failed(); }),
            ScreenFitChangeEnd::of(ScreenFitChangeEnd::Kind::failed));
  EXPECT_EQ(onFitter([&] { return state.policy; }), before);

  onFitter([&] {
    // A fresh policy with a request but no standing fit is a fit in the making, the one case in
    // which failed resets the phase and the owner.
    state.policy = ScreenFitPolicy{};
    state.policy.request(
        owner,
        ScreenFitPolicy::Key(std::vector<ScreenFitPolicy::Key::Target>{{kBuiltIn, {2128, 982}}}));
    return state.failed();
  });
  const auto after = onFitter([&] { return state.policy; });
  EXPECT_EQ(after.phase, ScreenFitPolicy::Phase::idle());
  EXPECT_EQ(after.owner, std::nullopt);
  const auto announced = onFitter([&] {
    return std::count_if(
        partsOwner.performed.begin(), partsOwner.performed.end(), [](const auto& effect) {
          return std::holds_alternative<ScreenFitPolicy::Effect::Announce>(effect.value);
        });
  });
  EXPECT_EQ(announced, 1) << "nothing announced for a fit that never stood";
}

TEST_F(ScreenFitterPutBack, CoolingDownAfterAPutBackSpacesThenRestsTheRest) {
  runToEnd([&] { return putBack.putBack(state); });
  // The put-back set the cool-down to end in 2 s. The spacing takes the first 0.8 s of it, which
  // leaves the 1.2 s named in the log line.
  EXPECT_EQ(runToEnd([&] { return putBack.coolDown(state); }), 2s);
  EXPECT_THAT(lines(), Contains("resting 1.2 s before making virtual displays"));
}

TEST_F(ScreenFitterPutBack, SpacingWaitsAtMostEightTenthsAndIgnoresTheWallClock) {
  onFitter([&] {
    // A stamp an hour ahead would mean waiting an hour if the wait were not capped at the spacing
    // itself.
    state.lastStep = clock->uptime() + 1h;
    return 0;
  });
  EXPECT_EQ(runToEnd([&] { return putBack.spaced(state); }), 800ms);
  onFitter([&] {
    state.lastStep = clock->uptime();
    return 0;
  });
  // Only the date jumps back, not the uptime; a spacing reckoned from the date would come out
  // wrong here.
  clock->setDate(clock->now() - 1h);
  EXPECT_EQ(runToEnd([&] { return putBack.spaced(state); }), 800ms);
}

// --- watchers ---

class ScreenFitterWatchers : public ScreenFitterPutBack {};

TEST_F(ScreenFitterWatchers, DisplayNoticesReachTheFitterOnceWithEmptyListsWhenTheySayNothing) {
  fitThroughTheFitter(owner);
  fit(owner);  // a second request adds no second observer
  const auto changedLines = [&] {
    std::vector<std::string> found;
    for (const auto& line : lines()) {
      if (line.starts_with("displays changed")) found.push_back(line);
    }
    return found;
  };
  const auto before = changedLines().size();  // the making's own changes, looked at after it
  bus->post({.name = DisplayWatch::kChanged, .object = {}, .userInfo = {}});
  // The value under "removed" is a plain number, not a list. Nothing changed on the simulated
  // displays, so both notices are judged "as made", even the one that names display 4.
  bus->post({.name = DisplayWatch::kChanged,
             .object = {},
             .userInfo = {{"added", std::vector<std::uint32_t>{4}}, {"removed", 3}}});
  clock->settle();
  const auto all = changedLines();
  EXPECT_THAT(
      std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
      ElementsAre("displays changed (+[] \u2212[]): as made",
                  "displays changed (+[4] \u2212[]): as made"))
      << "one observer; a list of the wrong type counts as empty";
}

TEST_F(ScreenFitterWatchers, TheDisplayWatchTellsTheFitterOfARealChange) {
  addSideMonitor();
  fitThroughTheFitter(owner);
  // No notice is posted by hand: it has to come from the display watch, and a monitor really gone
  // asks for a refit.
  services->removeMonitor(kSide);
  pass(1s);
  EXPECT_THAT(lines(), Contains("refit asked: displays changed"));
}

struct SettleCase {
  const char* name;
  // Only the first entry is used, as the age of a single burst.
  std::vector<Duration> eventsAgo;  // before the wait starts; empty: none ever
  bool endless;                     // events every 0.5 s while it waits
  Duration waits;
};

class ScreenFitterSettle : public ScreenFitterWatchers,
                           public testing::WithParamInterface<SettleCase> {};

TEST_P(ScreenFitterSettle, WaitsForSevenTenthsOfQuietAtMostThreeSeconds) {
  mainQueue->sync([&] { watch->start(); });
  if (!GetParam().eventsAgo.empty()) {
    services->burst({kBuiltIn}, 1, 0s);
    pass(GetParam().eventsAgo.front());
  }
  // Twenty events half a second apart last well beyond the three-second limit and never leave 0.7
  // s of quiet, so only the limit can end the wait.
  if (GetParam().endless) services->burst({kBuiltIn}, 20, 500ms);
  clock->settle();
  const auto waited = runToEnd([&] { return watcher.displaysSettled(); });
  EXPECT_GE(waited, GetParam().waits);
  // The measuring loop moves in 10 ms steps, so a wait may show up to one step late.
  EXPECT_LE(waited, GetParam().waits + 10ms);
}

// The quiet already past counts: 300 ms after the last event, 400 ms of the 700 ms remain.
INSTANTIATE_TEST_SUITE_P(Quiet, ScreenFitterSettle,
                         testing::Values(SettleCase{"NeverChanged", {}, false, 0s},
                                         SettleCase{"ChangedLongAgo", {5s}, false, 0s},
                                         SettleCase{"ChangedThreeTenthsAgo", {300ms}, false, 400ms},
                                         SettleCase{"EndlessEvents", {}, true, 3s}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenFitterWatchers, TheWindowCensusListsScreensAscendingOrNone) {
  onFitter([&] {
    parts.logWindows("now");
    return 0;
  });
  addSideMonitor();
  // The windows are given in the order right, left, right, so the ascending "1:1 2:2" (screen,
  // then its number of windows) cannot come from the order of input.
  services->setWindows(std::vector<DisplayServices::Window>{
      {.layer = 0, .bounds = DisplayServices::Bounds{1600, 10, 100, 100}},
      {.layer = 0, .bounds = DisplayServices::Bounds{10, 10, 100, 100}},
      {.layer = 0, .bounds = DisplayServices::Bounds{1700, 10, 100, 100}}});
  onFitter([&] {
    parts.logWindows("later");
    return 0;
  });
  EXPECT_THAT(lines(),
              ElementsAre("windows by screen (now): none", "windows by screen (later): 1:1 2:2"));
}

TEST_F(ScreenFitterWatchers, DroppingAHolderRemovesItsDisplayForEveryCopyOfTheSlot) {
  const auto virtualID = standFit(owner);
  const auto copy = onFitter([&] { return state.slots.front(); });
  // The copied slot shares its holder with the one in the state, so emptying the value here
  // removes the display for both.
  mainQueue->sync([&] { copy.holder->value.reset(); });
  EXPECT_THAT(services->virtualDisplays(), Not(Contains(virtualID)));
  EXPECT_FALSE(onFitter([&] { return state.slots.front().holder->value.has_value(); }));
}

}  // namespace
}  // namespace orva
