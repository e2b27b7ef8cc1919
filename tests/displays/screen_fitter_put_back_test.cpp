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
    for (int step = 0; step < 1000 && !task.isDone(); ++step) pass(10ms);
    EXPECT_TRUE(task.isDone());
    return clock->uptime() - start;
  }
  std::optional<Uptime> lastStep() {
    return onFitter([&] { return access->lastStep(); });
  }
};

TEST_F(ScreenFitterPutBack, WithoutSlotsItStillRestoresAndStampsTheStepAndTheCoolDown) {
  runToEnd([&] { return access->putBack(); });
  EXPECT_EQ(services->restores(), 1);
  EXPECT_EQ(lastStep(), clock->uptime());
  EXPECT_EQ(onFitter([&] { return access->trouble().coolUntil; }), clock->uptime() + 2s);
  EXPECT_EQ(fitter->lastChange(), clock->uptime());
  EXPECT_THAT(lines(), Not(Contains(HasSubstr("gone after"))));
}

TEST_F(ScreenFitterPutBack, TwoPutBacksInARowAreAtLeastEightTenthsOfASecondApart) {
  EXPECT_EQ(runToEnd([&] { return access->putBack(); }), 0s);
  EXPECT_EQ(runToEnd([&] { return access->putBack(); }), 800ms);
}

TEST_F(ScreenFitterPutBack, RestoreDropsTheVirtualDisplaysAndTellsWhatWasPutBack) {
  const auto virtualID = standFit(owner);
  fitter->left(owner);
  fitter->revokeAtMac();
  pass(800ms);
  EXPECT_THAT(online(), ElementsAre(kBuiltIn));
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_TRUE(onFitter([&] { return access->released().contains(1); })) << "its end is no news";
  EXPECT_THAT(lines(), Contains("windows by screen (before putting back): none"));
  EXPECT_THAT(lines(), Contains("1 virtual display(s) gone after 0 ms"));
  EXPECT_THAT(lines(), Contains("put back: as before"));
  EXPECT_TRUE(onFitter([&] {
    return !access->planned() && !access->fittedDevice() && !access->expectation() &&
           !access->change().valid() && access->slots().empty();
  }));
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
    access->framesBefore() = {{kBuiltIn, GetParam().before}, {9, {0, 982, 800, 600}}};
    if (!GetParam().sideBefore) access->framesBefore().erase(9);
    return 0;
  });
  runToEnd([&] { return access->putBack(); });
  EXPECT_THAT(lines(), Contains(GetParam().line));
}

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
  EXPECT_EQ(runToEnd([&] { return access->confirmGone({0, kBuiltIn}); }), 3s);
  EXPECT_THAT(lines(),
              ElementsAre("virtual display still listed 3 s after it was removed (1 of 1)"));
  EXPECT_THAT(onFitter([&] { return access->lingering(); }), ElementsAre(kBuiltIn));
}

TEST_F(ScreenFitterPutBack, IdZeroIsNotWaitedFor) {
  EXPECT_EQ(runToEnd([&] { return access->confirmGone({0}); }), 0s);
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(ScreenFitterPutBack, AFailingQueryIsNeverTakenAsGone) {
  services->setFaults({.unreadable = true});
  EXPECT_EQ(runToEnd([&] { return access->confirmGone({42}); }), 3s);
  EXPECT_THAT(onFitter([&] { return access->lingering(); }), ElementsAre(42u));
}

TEST_F(ScreenFitterPutBack, ReleasingSomeDisplaysKeepsTheOtherSlotsAndTheArrangement) {
  const auto virtualID = standFit(owner);
  pass(1s);
  runToEnd([&] { return access->releaseDisplays({virtualID, 77}); });
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_EQ(services->restores(), 0);
  EXPECT_TRUE(onFitter([&] { return access->slots().empty(); }));
  EXPECT_EQ(lastStep(), clock->uptime());
  EXPECT_EQ(runToEnd([&] { return access->removeAll(); }), 0s) << "nothing left: no pause";
}

TEST_F(ScreenFitterPutBack, ClearedWithoutAStopReportsOwnerLeft) {
  const auto end = onFitter([&] { return access->cleared("before mirror step 1/1"); });
  EXPECT_EQ(end, ScreenFitter::ChangeEnd::stopped(ScreenFitPolicy::Stop::ownerLeft));
  EXPECT_THAT(lines(), Contains("fit stopped before mirror step 1/1 (ownerLeft)"));
}

TEST_F(ScreenFitterPutBack, FailedResetsAFitInTheMakingButLeavesAStandingOne) {
  standFit(owner);
  const auto before = onFitter([&] { return access->policy(); });
  EXPECT_EQ(onFitter([&] { return access->failed(); }),
            ScreenFitter::ChangeEnd::of(ScreenFitter::ChangeEnd::Kind::failed));
  EXPECT_EQ(onFitter([&] { return access->policy(); }), before);

  onFitter([&] {
    access->policy() = ScreenFitPolicy{};
    access->policy().request(
        owner,
        ScreenFitPolicy::Key(std::vector<ScreenFitPolicy::Key::Target>{{kBuiltIn, {2128, 982}}}));
    return access->failed();
  });
  const auto after = onFitter([&] { return access->policy(); });
  EXPECT_EQ(after.phase, ScreenFitPolicy::Phase::idle());
  EXPECT_EQ(after.owner, std::nullopt);
  EXPECT_THAT(postsSeen().size(), 1u) << "nothing announced for a fit that never stood";
}

TEST_F(ScreenFitterPutBack, CoolingDownAfterAPutBackSpacesThenRestsTheRest) {
  runToEnd([&] { return access->putBack(); });
  EXPECT_EQ(runToEnd([&] { return access->coolDown(); }), 2s);
  EXPECT_THAT(lines(), Contains("resting 1.2 s before making virtual displays"));
}

TEST_F(ScreenFitterPutBack, SpacingWaitsAtMostEightTenthsAndIgnoresTheWallClock) {
  onFitter([&] {
    access->lastStep() = clock->uptime() + 1h;
    return 0;
  });
  EXPECT_EQ(runToEnd([&] { return access->spaced(); }), 800ms);
  onFitter([&] {
    access->lastStep() = clock->uptime();
    return 0;
  });
  clock->setDate(clock->now() - 1h);
  EXPECT_EQ(runToEnd([&] { return access->spaced(); }), 800ms);
}

// --- watchers ---

class ScreenFitterWatchers : public ScreenFitterPutBack {};

TEST_F(ScreenFitterWatchers, DisplayNoticesReachTheFitterOnceWithEmptyListsWhenTheySayNothing) {
  standFit(owner);
  runToEnd([&] { return access->watchDisplays(); });
  runToEnd([&] { return access->watchDisplays(); });
  EXPECT_TRUE(onFitter([&] { return access->watchingDisplays(); }));
  bus->post({.name = DisplayWatch::kChanged, .object = {}, .userInfo = {}});
  bus->post({.name = DisplayWatch::kChanged,
             .object = {},
             .userInfo = {{"added", std::vector<std::uint32_t>{4}}, {"removed", 3}}});
  clock->settle();
  EXPECT_THAT(lines(), ElementsAre("displays changed (+[] \u2212[]): as made",
                                   "displays changed (+[4] \u2212[]): as made"))
      << "one observer; a list of the wrong type counts as empty";
}

TEST_F(ScreenFitterWatchers, TheDisplayWatchTellsTheFitterOfARealChange) {
  addSideMonitor();
  standFit(owner);
  runToEnd([&] { return access->watchDisplays(); });
  services->removeMonitor(kSide);
  pass(1s);
  EXPECT_THAT(lines(), Contains("refit asked: displays changed"));
}

struct SettleCase {
  const char* name;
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
  if (GetParam().endless) services->burst({kBuiltIn}, 20, 500ms);
  clock->settle();
  const auto waited = runToEnd([&] { return access->displaysSettled(); });
  EXPECT_GE(waited, GetParam().waits);
  EXPECT_LE(waited, GetParam().waits + 10ms);
}

INSTANTIATE_TEST_SUITE_P(Quiet, ScreenFitterSettle,
                         testing::Values(SettleCase{"NeverChanged", {}, false, 0s},
                                         SettleCase{"ChangedLongAgo", {5s}, false, 0s},
                                         SettleCase{"ChangedThreeTenthsAgo", {300ms}, false, 400ms},
                                         SettleCase{"EndlessEvents", {}, true, 3s}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenFitterWatchers, TheWindowCensusListsScreensAscendingOrNone) {
  onFitter([&] {
    access->logWindows("now");
    return 0;
  });
  addSideMonitor();
  services->setWindows(std::vector<DisplayServices::Window>{
      {.layer = 0, .bounds = DisplayServices::Bounds{1600, 10, 100, 100}},
      {.layer = 0, .bounds = DisplayServices::Bounds{10, 10, 100, 100}},
      {.layer = 0, .bounds = DisplayServices::Bounds{1700, 10, 100, 100}}});
  onFitter([&] {
    access->logWindows("later");
    return 0;
  });
  EXPECT_THAT(lines(),
              ElementsAre("windows by screen (now): none", "windows by screen (later): 1:1 2:2"));
}

TEST_F(ScreenFitterWatchers, DroppingAHolderRemovesItsDisplayForEveryCopyOfTheSlot) {
  const auto virtualID = standFit(owner);
  const auto copy = onFitter([&] { return access->slots().front(); });
  mainQueue->sync([&] { copy.holder->value.reset(); });
  EXPECT_THAT(services->virtualDisplays(), Not(Contains(virtualID)));
  EXPECT_FALSE(onFitter([&] { return access->slots().front().holder->value.has_value(); }));
}

}  // namespace
}  // namespace orva
