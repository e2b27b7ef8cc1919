#include "displays/screen_fitter.h"

#include <gmock/gmock.h>

#include "screen_fitter_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::FitterPost;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;

class ScreenFitterFront : public test::ScreenFitterTest {
 protected:
  std::optional<bool> release(const Uuid& session) {
    auto answer = std::make_shared<std::optional<bool>>();
    fitter->release(session, mainQueue, [answer](bool mine) { *answer = mine; });
    clock->settle();
    answers.push_back(answer);
    return *answer;
  }
  std::vector<std::string> postNames() {
    std::vector<std::string> names;
    for (const auto& post : postsSeen()) names.push_back(post.name);
    return names;
  }
  bool fitted() {
    return onFitter([&] {
      return std::holds_alternative<ScreenFitPolicy::Phase::Fitted>(access->policy().phase.value);
    });
  }

  std::vector<std::shared_ptr<std::optional<bool>>> answers;
};

TEST_F(ScreenFitterFront, ReleaseOfTheOwnerPutsTheScreenBackBeforeItAnswers) {
  standFit(owner);
  auto answer = std::make_shared<std::optional<bool>>();
  fitter->release(owner, mainQueue, [answer](bool mine) { *answer = mine; });
  clock->settle();
  EXPECT_FALSE(answer->has_value()) << "the put-back keeps its 0.8 s from the last step";
  pass(800ms);
  EXPECT_EQ(*answer, true);
  EXPECT_THAT(online(), ElementsAre(kBuiltIn));
  EXPECT_TRUE(logged("put back: as before"));
}

TEST_F(ScreenFitterFront, ReleaseOfAnotherSessionAnswersFalseOnlyAfterTheRunningChange) {
  standFit(owner);
  fitter->left(owner);
  fitter->revokeAtMac();  // nobody's fit: the put-back starts at once
  clock->settle();
  auto answer = std::make_shared<std::optional<bool>>();
  fitter->release(other, mainQueue, [answer](bool mine) { *answer = mine; });
  clock->settle();
  EXPECT_FALSE(answer->has_value());
  pass(800ms);
  EXPECT_EQ(*answer, false);
  EXPECT_THAT(online(), ElementsAre(kBuiltIn));
}

TEST_F(ScreenFitterFront, AliasesOnlyWhileTheFitStandsAndIdsMapToTheirMonitor) {
  const auto virtualID = standFit(owner);
  EXPECT_THAT(onFitter([&] { return access->aliases(); }),
              ElementsAre(DisplayAliases::Alias{virtualID, kBuiltIn, "Built-in Retina Display"}));
  EXPECT_EQ(onFitter([&] { return access->physicalID(virtualID); }), kBuiltIn);
  EXPECT_EQ(onFitter([&] { return access->physicalID(42); }), 42u);

  std::vector<DisplayAliases::Alias> fromOutside;
  fitter->aliases(mainQueue, [&](auto aliases) { fromOutside = std::move(aliases); });
  clock->settle();
  EXPECT_EQ(fromOutside.size(), 1u);

  fitter->left(owner);
  fitter->revokeAtMac();
  clock->settle();
  EXPECT_EQ(onFitter([&] { return access->slots().size(); }), 1u) << "still being put back";
  EXPECT_THAT(onFitter([&] { return access->aliases(); }), IsEmpty());
}

TEST_F(ScreenFitterFront, FaultTextIsNoneOrTheFaultsJoined) {
  EXPECT_EQ(Access::text({}), "none");
  EXPECT_EQ(Access::text(
                {ScreenFitCheck::Fault::notMirroring(1), ScreenFitCheck::Fault::mainMoved(2, 0)}),
            "1 mirrors nothing, main is 2");
}

TEST_F(ScreenFitterFront, PostsOnTheMainQueueInEffectOrder) {
  standFit(owner);
  onFitter([&] {
    access->perform({ScreenFitPolicy::Effect::askToRefit(owner),
                     ScreenFitPolicy::Effect::tell(owner, FitStatus::State::offByMac),
                     ScreenFitPolicy::Effect::askToTurnOff(owner),
                     ScreenFitPolicy::Effect::announce(std::nullopt)});
    return 0;
  });
  const auto posts = postsSeen();
  ASSERT_EQ(posts.size(), 5u);
  EXPECT_EQ(posts[0].name, ScreenFitter::kChanged);
  EXPECT_EQ(posts[0].size, (ScreenFit::Size{2128, 982})) << "the fit stood";
  EXPECT_EQ(posts[1].name, ScreenFitter::kRefitNeeded);
  EXPECT_EQ(posts[2].name, ScreenFitter::kEnded);
  EXPECT_EQ(posts[2].state, static_cast<std::uint8_t>(FitStatus::State::offByMac));
  EXPECT_EQ(posts[3].name, ScreenFitter::kRevokedAtMac);
  EXPECT_EQ(posts[4].name, ScreenFitter::kChanged);
  EXPECT_FALSE(posts[4].hadObject) << "no fit stands: no object";
  for (const auto& post : posts) {
    EXPECT_TRUE(post.onMainQueue) << post.name;
    if (post.name != ScreenFitter::kChanged) {
      EXPECT_EQ(post.session, owner) << post.name;
    }
  }
  EXPECT_EQ(onFitter([&] { return access->refitAsked(); }), owner);
  EXPECT_THAT(lines(), Contains("the fitted screen is gone: its phone hears 6"));
}

TEST_F(ScreenFitterFront, RevokeAtMacAsksTheOwnerOrPutsANobodysFitBack) {
  standFit(owner);
  fitter->revokeAtMac();
  clock->settle();
  EXPECT_THAT(postNames(), ElementsAre(ScreenFitter::kChanged, ScreenFitter::kRevokedAtMac));
  EXPECT_TRUE(fitted()) << "the owner's session turns it off";

  fitter->left(owner);
  fitter->revokeAtMac();
  pass(800ms);
  EXPECT_FALSE(fitted());
  EXPECT_THAT(postNames(), ElementsAre(ScreenFitter::kChanged, ScreenFitter::kRevokedAtMac,
                                       ScreenFitter::kChanged));
  EXPECT_TRUE(logged(
      "screen back to normal (revoked at the Mac) in 800 ms \u00B7 1 virtual displays gone"));
}

TEST_F(ScreenFitterFront, TheOwnerLeftTimerRunsOnceAndACancelledOneNever) {
  standFit(owner);
  fitter->left(owner);
  clock->settle();
  pass(5s);
  // Started again with the same token: only the second one counts.
  onFitter([&] {
    access->perform({ScreenFitPolicy::Effect::startTimer(*access->policy().timer, 10)});
    return 0;
  });
  pass(5s);
  EXPECT_TRUE(fitted()) << "the first timer was called off";
  pass(5s);
  pass(800ms);
  EXPECT_FALSE(fitted());
  EXPECT_TRUE(logged(
      "screen back to normal (phone did not come back) in 0 ms \u00B7 1 virtual displays gone"));
}

TEST_F(ScreenFitterFront, ACancelledTimerNeverReachesThePolicy) {
  standFit(owner);
  fitter->left(owner);
  clock->settle();
  onFitter([&] {
    access->perform({ScreenFitPolicy::Effect::cancelTimer()});
    return 0;
  });
  pass(1min);
  EXPECT_TRUE(fitted());
}

TEST_F(ScreenFitterFront, LogsStopMakingAndLeavingOnlyForTheSessionMakingTheFit) {
  const auto startMaking = [&] {
    onFitter([&] {
      access->policy() = ScreenFitPolicy{};
      access->policy().request(
          owner,
          ScreenFitPolicy::Key(std::vector<ScreenFitPolicy::Key::Target>{{kBuiltIn, {2128, 982}}}));
      return 0;
    });
  };
  startMaking();
  fitter->stopMaking(other);
  fitter->stopMaking(owner);
  clock->settle();
  startMaking();
  fitter->left(other);
  fitter->left(owner);
  clock->settle();
  EXPECT_THAT(lines(), ElementsAre("turned off while the screen was being fitted: stopping at the "
                                   "next check point",
                                   "owner left while the screen was being fitted"));
}

TEST_F(ScreenFitterFront, HoldsSleepBackExactlyWhileAFitStands) {
  standFit(owner);
  EXPECT_TRUE(sleepDelay->held());
  release(owner);
  pass(800ms);
  EXPECT_THAT(sleepDelay->changes(), ElementsAre(true, false));
}

// --- display and power events ---

class ScreenFitterEvents : public ScreenFitterFront {
 protected:
  void sleepAt(double stamp) {
    onFitter([&] {
      access->willSleep(stamp);
      return 0;
    });
  }
  void wakeAt(double stamp) {
    onFitter([&] {
      access->woke(stamp);
      return 0;
    });
  }
  bool asleep() {
    return onFitter([&] { return access->policy().asleep; });
  }
  void changed(std::vector<std::uint32_t> added, std::vector<std::uint32_t> removed) {
    onFitter([&] {
      access->displaysChanged(added, removed);
      return 0;
    });
  }
};

TEST_F(ScreenFitterEvents, ALateWakeIsIgnoredAndEqualStampsBothCount) {
  sleepAt(100.5);
  wakeAt(100.0);
  EXPECT_TRUE(asleep());
  EXPECT_TRUE(logged("ignored a late sleep or wake word"));
  wakeAt(100.5);
  EXPECT_FALSE(asleep()) << "the same stamp is not late";
  sleepAt(std::nan(""));
  EXPECT_FALSE(asleep()) << "a stamp that is no number is late";
}

TEST_F(ScreenFitterEvents, PowerNoticesReachTheFitterStampedOnDelivery) {
  onFitter([&] {
    access->watchPower();
    access->watchPower();
    return 0;
  });
  EXPECT_EQ(power->starts(), 1);
  standFit(owner);
  const Uptime wake = clock->uptime();
  pass(1s);
  power->send(PowerEvents::Kind::willSleep, clock->uptime());
  power->send(PowerEvents::Kind::didWake, wake);  // delivered before the sleep, handled after
  clock->settle();
  EXPECT_TRUE(asleep());
  pass(800ms);
  EXPECT_FALSE(fitted());
  const auto posts = postsSeen();
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(posts[1].name, ScreenFitter::kEnded);
  EXPECT_EQ(posts[1].state, static_cast<std::uint8_t>(FitStatus::State::offByMac));
  power->send(PowerEvents::Kind::screensDidWake, clock->uptime());
  clock->settle();
  EXPECT_FALSE(asleep());
}

TEST_F(ScreenFitterEvents, AReleasedTokenTakesOneEndAndTheNextGoesToThePolicy) {
  standFit(owner);
  const auto serial = onFitter([&] { return access->policy().serial; });
  const auto token = onFitter([&] {
    access->released().insert(7);
    return access->slots().front().token;
  });
  onFitter([&] {
    access->displayEnded(serial, 7);
    access->displayEnded(serial, 7);
    return 0;
  });
  EXPECT_THAT(lines(), Contains("virtual display ended after its removal (serial 1)"));
  EXPECT_THAT(lines(), Contains("macOS ended a virtual display (serial 1)"));
  EXPECT_NE(token, 7);
}

TEST_F(ScreenFitterEvents, TheSystemEndingTheFittedDisplayFailsTheFitAndPutsTheScreenBack) {
  const auto virtualID = standFit(owner);
  services->terminate(virtualID);
  clock->settle();
  pass(800ms);
  EXPECT_FALSE(fitted());
  EXPECT_THAT(lines(), Contains("macOS ended a virtual display (serial 1)"));
  const auto posts = postsSeen();
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(posts[1].state, static_cast<std::uint8_t>(FitStatus::State::failed));
}

TEST_F(ScreenFitterEvents, EndsOfOlderOrUnfittedDisplaysAreOnlyLogged) {
  onFitter([&] {
    access->policy().serial = 3;
    access->displayEnded(2, 1);
    access->displayEnded(3, 2);
    return 0;
  });
  EXPECT_THAT(lines(), ElementsAre("ignored the end of an older virtual display (serial 2)",
                                   "virtual display ended while not fitted (serial 3)"));
}

TEST_F(ScreenFitterEvents, NothingFittedMeansNothingLogged) {
  changed({5}, {});
  EXPECT_THAT(lines(), IsEmpty());
}

TEST_F(ScreenFitterEvents, AChangeDuringAChangeIsOneRecheckAfterIt) {
  standFit(owner);
  fitter->left(owner);
  fitter->revokeAtMac();
  clock->settle();
  changed({5}, {});
  changed({6}, {});
  EXPECT_TRUE(onFitter([&] { return access->recheckDisplays(); }));
  pass(800ms);
  EXPECT_FALSE(onFitter([&] { return access->recheckDisplays(); }));
  EXPECT_THAT(lines(), Not(Contains(testing::HasSubstr("displays changed"))));
}

TEST_F(ScreenFitterEvents, AsMadeIsOnlyLoggedAndANewMonitorAsksTheOwnerToRefit) {
  standFit(owner);
  changed({}, {});
  EXPECT_TRUE(logged("displays changed (+[] \u2212[]): as made"));
  EXPECT_THAT(postNames(), ElementsAre(ScreenFitter::kChanged));
  addSideMonitor();
  changed({kSide}, {});
  EXPECT_TRUE(
      logged("displays changed by the user: added [2] removed [] modes [] mirrored [] "
             "\u00B7 screens 1 \u2192 1,2"));
  EXPECT_TRUE(logged("refit asked: displays changed"));
  EXPECT_THAT(postNames(), ElementsAre(ScreenFitter::kChanged, ScreenFitter::kRefitNeeded));
  EXPECT_TRUE(fitted()) << "the owner's session fits again";
}

TEST_F(ScreenFitterEvents, ModesOfAFittedMonitorKeepTheFitMatching) {
  addSideMonitor();
  standFit(owner);
  services->setMain(kBuiltIn);
  // The side monitor's mode changes: the plan still fits the same monitor from the same basis.
  auto tx = std::get<std::unique_ptr<DisplayServices::Transaction>>(services->beginConfiguration());
  ASSERT_FALSE(tx->setMode(kSide, 20).has_value());
  ASSERT_FALSE(tx->complete().has_value());
  onFitter([&] {
    access->expectation()->monitors[kSide] = ScreenFitPlan::Mode{{1280, 720}, 1};
    return 0;
  });
  changed({}, {});
  EXPECT_TRUE(logged("displays changed by the user (+[] \u2212[]): the fit still matches"));
}

TEST_F(ScreenFitterEvents, RefitsAskTheOwnerUntilTheBudgetIsSpentThenLeaveTheFitOnce) {
  addSideMonitor();
  standFit(owner);
  const auto addThird = [&] {
    services->addMonitor({.id = 3,
                          .bounds = {0, 982, 1280, 720},
                          .modes = {Sim::mode(30, 1280, 720)},
                          .mode = Sim::mode(30, 1280, 720)});
    changed({3}, {});
  };
  const auto removeThird = [&] {
    services->removeMonitor(3);
    changed({}, {3});
  };
  services->removeMonitor(kSide);
  changed({}, {kSide});  // basis 1,2 → 1
  addThird();            // → 1,3
  removeThird();         // → 1
  addThird();            // the fourth within a minute
  removeThird();
  std::vector<std::string> refits;
  for (const auto& post : postsSeen()) {
    if (post.name == ScreenFitter::kRefitNeeded) refits.push_back(post.name);
  }
  EXPECT_EQ(refits.size(), 3u);
  const auto all = lines();
  EXPECT_EQ(std::count(all.begin(), all.end(), "refit asked: displays changed"), 3);
  EXPECT_EQ(std::count(all.begin(), all.end(), "displays keep changing: leaving the fit as it is"),
            1);
  EXPECT_TRUE(fitted());
  EXPECT_TRUE(
      logged("displays changed by the user: added [] removed [2] modes [] mirrored [] "
             "\u00B7 screens 1,2 \u2192 1"));
}

TEST_F(ScreenFitterEvents, ASpentBudgetWithAFittedMonitorGoneFailsTheOwnerAndPutsTheScreenBack) {
  addSideMonitor();
  standFit(owner);
  onFitter([&] {
    access->refitBudget().spent = true;
    access->refitBudget().asks = {clock->uptime(), clock->uptime(), clock->uptime()};
    return 0;
  });
  services->removeMonitor(kBuiltIn);
  services->setMain(kSide);
  changed({}, {kBuiltIn});
  EXPECT_TRUE(
      logged("displays keep changing and a fitted monitor is gone: putting the screen back"));
  pass(800ms);
  EXPECT_FALSE(fitted());
  const auto posts = postsSeen();
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(posts[1].name, ScreenFitter::kEnded);
  EXPECT_EQ(posts[1].state, static_cast<std::uint8_t>(FitStatus::State::failed));
}

TEST_F(ScreenFitterEvents, WithoutAnOwnerAChangeThatNeedsARefitPutsTheScreenBack) {
  addSideMonitor();
  standFit(owner);
  fitter->left(owner);
  services->removeMonitor(kSide);
  changed({}, {kSide});
  EXPECT_TRUE(logged("refit asked: displays changed (nobody's: putting the screen back)"));
  pass(800ms);
  EXPECT_FALSE(fitted());
}

// The side monitor becomes main: the monitors are as planned, but the fit does not hold.
class ScreenFitterNotAsMade : public ScreenFitterEvents {
 protected:
  void SetUp() override {
    addSideMonitor();
    standFit(owner);
  }
  void breakTheFit() { services->setMain(kSide); }
  void mendTheFit() { services->setMain(kBuiltIn); }
};

TEST_F(ScreenFitterNotAsMade, OneLookASecondLaterNeverTwoPending) {
  breakTheFit();
  changed({}, {});
  changed({}, {});
  EXPECT_TRUE(
      logged("displays changed (+[] \u2212[]): not as made (main is 2): looking again in 1 s"));
  mendTheFit();
  pass(1s);
  const auto all = lines();
  EXPECT_EQ(std::count(all.begin(), all.end(), "displays settled as made"), 1);
  EXPECT_TRUE(fitted());
}

struct TroubleCase {
  const char* name;
  Duration sinceLastStep;
  std::int64_t wrongSingles;
};

class ScreenFitterTrouble : public ScreenFitterNotAsMade,
                            public testing::WithParamInterface<TroubleCase> {};

TEST_P(ScreenFitterTrouble, ASecondLookStillWrongPutsTheScreenBackAndCountsFreshTrouble) {
  pass(GetParam().sinceLastStep - 1s);
  breakTheFit();
  changed({}, {});
  pass(1s);
  EXPECT_TRUE(logged("not as made (main is 2): putting the screen back, no refit"));
  EXPECT_EQ(onFitter([&] { return access->trouble().wrongSingles; }), GetParam().wrongSingles);
  const auto posts = postsSeen();
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(posts[1].state, static_cast<std::uint8_t>(FitStatus::State::failed));
  pass(800ms);
  EXPECT_FALSE(fitted());
  EXPECT_FALSE(fitter->broken());
}

INSTANTIATE_TEST_SUITE_P(Ages, ScreenFitterTrouble,
                         testing::Values(TroubleCase{"TwoSecondsAfterTheLastStep", 2s, 1},
                                         TroubleCase{"TenSecondsAfterTheLastStep", 10s, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenFitterNotAsMade, TwoSingleDisplayTroublesBreakScreenFit) {
  onFitter([&] {
    access->trouble().wrongSingles = 1;
    return 0;
  });
  breakTheFit();
  changed({}, {});
  pass(1s);
  EXPECT_TRUE(fitter->broken());
  EXPECT_TRUE(logged("a mirror went wrong twice: screen fit off until the app restarts"));
}

TEST_F(ScreenFitterNotAsMade, ConfirmAsMadeLooksTwiceAndAnswersFalseOnlyAfterThePutBack) {
  breakTheFit();
  auto confirmed = onFitter([&] { return access->confirmAsMade(); });
  pass(999ms);
  EXPECT_FALSE(confirmed.isDone());
  pass(1ms);
  EXPECT_TRUE(
      logged("not as made when asked to fit (main is 2): putting the screen back, no refit"));
  ASSERT_TRUE(confirmed.isDone());
  EXPECT_TRUE(logged("put back: as before")) << "the answer comes after the put-back";
  EXPECT_FALSE(confirmed.result());
  EXPECT_FALSE(fitted());
  const auto posts = postsSeen();
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(posts[1].state, static_cast<std::uint8_t>(FitStatus::State::failed));
  EXPECT_EQ(onFitter([&] { return access->trouble().wrongSingles; }), 0) << "never counted";
}

TEST_F(ScreenFitterNotAsMade, ConfirmAsMadeAnswersTrueWhenTheSecondLookIsFine) {
  breakTheFit();
  auto confirmed = onFitter([&] { return access->confirmAsMade(); });
  mendTheFit();
  pass(1s);
  ASSERT_TRUE(confirmed.isDone());
  EXPECT_TRUE(confirmed.result());
  EXPECT_TRUE(fitted());
}

}  // namespace
}  // namespace orva
