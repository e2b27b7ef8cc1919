/*
 * Exercises the screen fitter against simulated displays, power events and a clock that the tests
 * move by hand, and judges it by its answers, posts, log lines and the displays left online. One
 * group of tests goes through the fitter's own requests and reads replies once the queued work has
 * settled. The other holds the policy state and the watcher itself, touches them through onFitter,
 * and reads back the effects that partsOwner recorded. A typical test makes a fit stand, disturbs
 * it, and then lets enough clock time go by for a second look or a put-back. Log lines are
 * compared as text, so their wording and punctuation are part of what is checked.
 */
#include "displays/screen_fitter.h"

#include <gmock/gmock.h>

#include "displays/screen_fit_log_text.h"
#include "screen_fitter_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::FitterPost;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using Outcome = ScreenFitPolicy::Outcome;

// Helpers for tests that talk to the fitter as a client does. Each one settles the clock after its
// request, so what it returns is the state after the queued work but before any timed wait has run
// out.
class ScreenFitterFront : public test::ScreenFitterTest {
 protected:
  std::optional<bool> release(const Uuid& session) {
    // The slot is shared with the callback because a put-back may answer after this helper has
    // returned; a local captured by reference would be gone by then. An empty result means no
    // answer yet, which is different from an answer of false.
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
  std::vector<DisplayAliases::Alias> aliases() {
    std::vector<DisplayAliases::Alias> answer;
    // This callback writes to a local by reference, so the answer has to arrive while settle()
    // runs. Unlike release(), the helper has no room for a later reply.
    fitter->aliases(mainQueue, [&](auto aliases) { answer = std::move(aliases); });
    clock->settle();
    return answer;
  }
  // The fitter names its virtual displays only while a fit stands.
  bool fitted() { return !aliases().empty(); }
  // The put-back sees a removed display leave the list only this long after: it answers no
  // earlier.
  void slowPutBack() { services->setFaults({.slow = 800ms}); }

  // Holds the reply slots of release() until the fixture ends, whether or not their answer has
  // come.
  std::vector<std::shared_ptr<std::optional<bool>>> answers;
};

TEST_F(ScreenFitterFront, ReleaseOfTheOwnerPutsTheScreenBackBeforeItAnswers) {
  fitThroughTheFitter(owner);
  // Slowed only once the fit stands, so that the put-back, and not the making of the fit, is what
  // takes the 800 ms.
  slowPutBack();
  // The test keeps its own slot instead of calling the helper, because it reads the same answer
  // twice: empty after settling, true after 800 ms.
  auto answer = std::make_shared<std::optional<bool>>();
  fitter->release(owner, mainQueue, [answer](bool mine) { *answer = mine; });
  clock->settle();
  EXPECT_FALSE(answer->has_value()) << "the put-back has not seen its display go";
  pass(800ms);
  EXPECT_EQ(*answer, true);
  EXPECT_THAT(online(), ElementsAre(kBuiltIn));
  EXPECT_TRUE(logged("put back: as before"));
}

TEST_F(ScreenFitterFront, ReleaseOfAnotherSessionAnswersFalseOnlyAfterTheRunningChange) {
  fitThroughTheFitter(owner);
  slowPutBack();
  // The owner has to leave first. With an owner present, a revoke only asks that session and the
  // fit stays up, so no change would be running for the release below to wait on.
  fitter->left(owner);
  fitter->revokeAtMac();  // nobody's fit: the put-back starts at once
  clock->settle();
  auto answer = std::make_shared<std::optional<bool>>();
  // This session never held the fit, so false is already certain; the point is that it is still
  // held back until the running put-back ends.
  fitter->release(other, mainQueue, [answer](bool mine) { *answer = mine; });
  clock->settle();
  EXPECT_FALSE(answer->has_value());
  pass(800ms);
  EXPECT_EQ(*answer, false);
  EXPECT_THAT(online(), ElementsAre(kBuiltIn));
}

TEST_F(ScreenFitterFront, AliasesOnlyWhileTheFitStands) {
  const auto virtualID = fitThroughTheFitter(owner);
  EXPECT_THAT(aliases(), ElementsAre(DisplayAliases::Alias{virtualID, kBuiltIn, "디스플레이"}));

  slowPutBack();
  fitter->left(owner);
  fitter->revokeAtMac();
  clock->settle();
  // Shows that the put-back is unfinished at this moment, so the empty list below means the names
  // go when the put-back starts and not when it ends.
  EXPECT_FALSE(logged("put back: as before")) << "still being put back";
  EXPECT_THAT(aliases(), IsEmpty());
}

TEST(ScreenFitLogText, FaultsAreNoneOrJoined) {
  EXPECT_EQ(ScreenFitLogText::faults({}), "none");
  // Faults are joined with a comma and a space. Of the two numbers given to mainMoved, only the
  // first appears in the text.
  EXPECT_EQ(ScreenFitLogText::faults(
                {ScreenFitCheck::Fault::notMirroring(1), ScreenFitCheck::Fault::mainMoved(2, 0)}),
            "1 mirrors nothing, main is 2");
}

TEST(ScreenFitLogText, IdsJoinedBracketedAndAsAChange) {
  EXPECT_EQ(ScreenFitLogText::joinIds({}, ","), "");
  EXPECT_EQ(ScreenFitLogText::joinIds({3, 5}, ", "), "3, 5");
  EXPECT_EQ(ScreenFitLogText::bracketed({}), "[]");
  EXPECT_EQ(ScreenFitLogText::bracketed({3, 5}), "[3, 5]");
  // A change lists the added ids, then the removed ones, with no space after the commas, unlike
  // bracketed(). The sign before the removed ids is the Unicode minus, so a plain hyphen would not
  // match.
  EXPECT_EQ(ScreenFitLogText::change({4}, {2, 9}), "+[4] \u2212[2,9]");
}

TEST_F(ScreenFitterFront, PostsOnTheMainQueueInEffectOrder) {
  fitThroughTheFitter(owner);
  addSideMonitor();  // the fitter watches the displays from its first request on
  // The wait lets the new monitor be noticed before the revoke, which fixes the order of the
  // second and third posts.
  pass(1s);
  fitter->revokeAtMac();
  clock->settle();
  power->send(PowerEvents::Kind::willSleep, clock->uptime());
  clock->settle();
  pass(800ms);
  const auto posts = postsSeen();
  // An ASSERT, because the lines below index up to posts[4] and must not run on a shorter list.
  ASSERT_EQ(posts.size(), 5u);
  EXPECT_EQ(posts[0].name, ScreenFitter::kChanged);
  EXPECT_EQ(posts[0].size, (ScreenFit::Size{2128, 982})) << "the fit stood";
  EXPECT_EQ(posts[1].name, ScreenFitter::kRefitNeeded);
  EXPECT_EQ(posts[2].name, ScreenFitter::kRevokedAtMac);
  EXPECT_EQ(posts[3].name, ScreenFitter::kEnded);
  EXPECT_EQ(posts[3].state, static_cast<std::uint8_t>(FitStatus::State::offByMac));
  EXPECT_EQ(posts[4].name, ScreenFitter::kChanged);
  EXPECT_FALSE(posts[4].hadObject) << "no fit stands: no object";
  for (const auto& post : posts) {
    EXPECT_TRUE(post.onMainQueue) << post.name;
    // A changed post is left out of the session check; the last one, sent when no fit stands,
    // carries no object at all.
    if (post.name != ScreenFitter::kChanged) {
      EXPECT_EQ(post.session, owner) << post.name;
    }
  }
  EXPECT_THAT(lines(), Contains("the fitted screen is gone: its phone hears 6"));
}

TEST_F(ScreenFitterFront, RevokeAtMacAsksTheOwnerOrPutsANobodysFitBack) {
  // The same call has two outcomes. With an owner it posts the revoke and leaves the fit standing;
  // after left() it puts the screen back, which adds a second changed post but no second revoke
  // post.
  fitThroughTheFitter(owner);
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
  // Matched by its start and end, which leaves the measured time in the middle open.
  EXPECT_THAT(lines(), Contains(testing::AllOf(
                           testing::StartsWith("screen back to normal (revoked at the Mac) in "),
                           testing::EndsWith(" ms \u00B7 1 virtual displays gone"))));
}

TEST_F(ScreenFitterFront, TheOwnerLeftTimerPutsTheScreenBackAfterTenSeconds) {
  fitThroughTheFitter(owner);
  fitter->left(owner);
  clock->settle();
  // 9900 ms and then 100 ms make exactly the ten seconds, so the pair pins the limit from both
  // sides: still fitted just before it, and on the way back once it is reached.
  pass(9900ms);
  EXPECT_TRUE(fitted()) << "the grace is ten seconds";
  pass(100ms);
  pass(800ms);
  EXPECT_FALSE(fitted());
  EXPECT_TRUE(logged(
      "screen back to normal (phone did not come back) in 0 ms \u00B7 1 virtual displays gone"));
}

TEST_F(ScreenFitterFront, ACancelledTimerNeverReachesThePolicy) {
  fitThroughTheFitter(owner);
  fitter->left(owner);
  clock->settle();
  // Five seconds is half the grace, so the timer is still pending when the other session takes
  // over. The minute afterwards is long enough for it to have fired if it were still armed.
  pass(5s);
  // Another session takes the fit over: the owner-left timer is called off.
  EXPECT_EQ(fit(other), Outcome::fitted({2128, 982}));
  pass(1min);
  EXPECT_TRUE(fitted());
  EXPECT_FALSE(logged(
      "screen back to normal (phone did not come back) in 0 ms \u00B7 1 virtual displays gone"));
}

TEST_F(ScreenFitterFront, LogsStopMakingAndLeavingOnlyForTheSessionMakingTheFit) {
  const std::string stopLine =
      "turned off while the screen was being fitted: stopping at the next check point";
  const std::string leftLine = "owner left while the screen was being fitted";
  // Reads the log afresh on each call, so counts run over the whole test. That is why the last
  // check still expects one stop line: leaving during the second making must not add another.
  const auto count = [&](const std::string& line) {
    const auto all = lines();
    return std::count(all.begin(), all.end(), line);
  };
  // Asks without waiting for the reply, so that the calls below arrive while the fit is still
  // being made. The reply is collected by answerOf() before the next making is asked for.
  auto first = ask(owner);
  fitter->stopMaking(other);
  clock->settle();
  EXPECT_EQ(count(stopLine), 0);
  fitter->stopMaking(owner);
  clock->settle();
  EXPECT_EQ(count(stopLine), 1);
  answerOf(first);

  auto second = ask(owner);
  pass(3s);  // the displays settle from the first making before the second begins
  fitter->left(other);
  clock->settle();
  EXPECT_EQ(count(leftLine), 0);
  fitter->left(owner);
  clock->settle();
  EXPECT_EQ(count(leftLine), 1);
  answerOf(second);
  EXPECT_EQ(count(stopLine), 1);
}

TEST_F(ScreenFitterFront, HoldsSleepBackExactlyWhileAFitStands) {
  fitThroughTheFitter(owner);
  EXPECT_TRUE(sleepDelay->held());
  release(owner);
  pass(800ms);
  // Exactly two changes are allowed: held once when the fit stood, let go once after the release.
  // A hold that was dropped and taken again in between would show up here.
  EXPECT_THAT(sleepDelay->changes(), ElementsAre(true, false));
}

TEST_F(ScreenFitterFront, PowerNoticesReachTheFitterStampedOnDelivery) {
  fitThroughTheFitter(owner);
  fit(owner);  // a second request starts nothing more
  EXPECT_EQ(power->starts(), 1);
  // Taken a second before the sleep is sent but used after it. The wake therefore carries the
  // older stamp and must lose, even though it is handled last.
  const Uptime wake = clock->uptime();
  pass(1s);
  power->send(PowerEvents::Kind::willSleep, clock->uptime());
  power->send(PowerEvents::Kind::didWake, wake);  // delivered before the sleep, handled after
  clock->settle();
  pass(800ms);
  EXPECT_FALSE(fitted());
  const auto posts = postsSeen();
  ASSERT_GE(posts.size(), 2u);
  // Index 0 is the changed post of the first fit. The end comes directly after it, so the repeated
  // request by the same owner posted nothing.
  EXPECT_EQ(posts[1].name, ScreenFitter::kEnded);
  EXPECT_EQ(posts[1].state, static_cast<std::uint8_t>(FitStatus::State::offByMac));
  EXPECT_EQ(fit(owner), Outcome::failed()) << "the late wake left it asleep";
  EXPECT_TRUE(logged("fit refused: Mac going to sleep"));
  // A wake with a current stamp is newer than the sleep, so it counts, and the same request that
  // was just refused succeeds.
  power->send(PowerEvents::Kind::screensDidWake, clock->uptime());
  clock->settle();
  EXPECT_EQ(fit(owner), Outcome::fitted({2128, 982}));
}

TEST_F(ScreenFitterFront, TheSystemEndingTheFittedDisplayFailsTheFitAndPutsTheScreenBack) {
  const auto virtualID = fitThroughTheFitter(owner);
  // The display is ended from the system's side and not removed by the fitter. The owner is
  // therefore told failed, where going to sleep gives offByMac.
  services->terminate(virtualID);
  clock->settle();
  pass(800ms);
  EXPECT_FALSE(fitted());
  EXPECT_THAT(lines(), Contains("macOS ended a virtual display (serial 1)"));
  const auto posts = postsSeen();
  ASSERT_GE(posts.size(), 2u);
  EXPECT_EQ(posts[1].state, static_cast<std::uint8_t>(FitStatus::State::failed));
}

// --- display and power events ---

// The watch on a state of the test's own: what it asks the fitter to do is recorded.
class ScreenFitterEvents : public test::ScreenFitterTest {
 protected:
  bool fitted() { return partsFitted(); }
  // The states the owner's phone was told, in order.
  std::vector<FitStatus::State> told() {
    // Picks the Tell effects out of everything performed since the test began; get_if gives null
    // for the other kinds, which are skipped. Nothing here clears the record, so expectations
    // cover the whole test.
    return onFitter([&] {
      std::vector<FitStatus::State> states;
      for (const auto& effect : partsOwner.performed) {
        if (const auto* tell = std::get_if<ScreenFitPolicy::Effect::Tell>(&effect.value)) {
          states.push_back(tell->state);
        }
      }
      return states;
    });
  }
  std::size_t refitsAsked() {
    return onFitter([&] {
      return static_cast<std::size_t>(std::count_if(
          partsOwner.performed.begin(), partsOwner.performed.end(), [](const auto& effect) {
            return std::holds_alternative<ScreenFitPolicy::Effect::AskToRefit>(effect.value);
          }));
    });
  }
  void leave(const Uuid& who) {
    // The policy only returns the effects it wants; partsOwner must perform them, or the put-back
    // would never start. onFitter hands back what the lambda returns, so the 0 is just a value
    // that nobody reads.
    onFitter([&] {
      partsOwner.perform(state.policy.left(who));
      return 0;
    });
  }
  void revokeAtMac() {
    onFitter([&] {
      partsOwner.perform(state.policy.revokeAtMac());
      return 0;
    });
  }
  // Takes the stamp from the caller instead of the clock, so that tests can send stamps out of
  // order, equal, or not a number.
  void sleepAt(double stamp) {
    onFitter([&] {
      watcher.willSleep(state, stamp);
      return 0;
    });
  }
  void wakeAt(double stamp) {
    onFitter([&] {
      watcher.woke(state, stamp);
      return 0;
    });
  }
  bool asleep() {
    return onFitter([&] { return state.policy.asleep; });
  }
  // Only tells the watcher that something changed; the simulated displays stay as they are. A test
  // that wants a real difference changes the services first, because the watcher looks at the
  // displays as they are now.
  void changed(std::vector<std::uint32_t> added, std::vector<std::uint32_t> removed) {
    onFitter([&] {
      watcher.displaysChanged(state, added, removed);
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
  // NaN compares false with every number, so a plain "older than the last stamp" test would let it
  // through. It has to be turned away like a late stamp, which leaves the state awake.
  sleepAt(std::nan(""));
  EXPECT_FALSE(asleep()) << "a stamp that is no number is late";
}

TEST_F(ScreenFitterEvents, AReleasedTokenTakesOneEndAndTheNextGoesToThePolicy) {
  standFit(owner);
  const auto serial = onFitter([&] { return state.policy.serial; });
  const auto token = onFitter([&] {
    // Token 7 is marked as released by hand. The first end with it uses up that mark and is logged
    // as coming after the removal; the second finds no mark left and is treated as an end by the
    // system.
    state.released.insert(7);
    return state.slots.front().token;
  });
  onFitter([&] {
    watcher.displayEnded(state, serial, 7);
    watcher.displayEnded(state, serial, 7);
    return 0;
  });
  EXPECT_THAT(lines(), Contains("virtual display ended after its removal (serial 1)"));
  EXPECT_THAT(lines(), Contains("macOS ended a virtual display (serial 1)"));
  // The standing display has a different token, so the two outcomes above came from the released
  // mark and not from a match with the slot.
  EXPECT_NE(token, 7);
}

TEST_F(ScreenFitterEvents, EndsOfOlderOrUnfittedDisplaysAreOnlyLogged) {
  onFitter([&] {
    // With the current serial at 3, an end for serial 2 is older and ignored, while one for serial
    // 3 is current but finds no fit. Neither goes further than the log.
    state.policy.serial = 3;
    watcher.displayEnded(state, 2, 1);
    watcher.displayEnded(state, 3, 2);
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
  // Leaving and then revoking starts a put-back, so both changes below arrive while it runs. They
  // fold into the single recheckDisplays flag, and by the time that is handled no fit stands, so
  // no change is logged.
  leave(owner);
  revokeAtMac();
  changed({5}, {});
  changed({6}, {});
  EXPECT_TRUE(onFitter([&] { return state.recheckDisplays; }));
  pass(800ms);
  EXPECT_FALSE(onFitter([&] { return state.recheckDisplays; }));
  EXPECT_THAT(lines(), Not(Contains(testing::HasSubstr("displays changed"))));
}

TEST_F(ScreenFitterEvents, AsMadeIsOnlyLoggedAndANewMonitorAsksTheOwnerToRefit) {
  standFit(owner);
  // Nothing was altered, so the look finds the fit as it was made and asks for nothing. The new
  // monitor then takes the screens from 1 to 1,2, and that difference is what asks the owner.
  changed({}, {});
  EXPECT_TRUE(logged("displays changed (+[] \u2212[]): as made"));
  EXPECT_EQ(refitsAsked(), 0u);
  addSideMonitor();
  changed({kSide}, {});
  EXPECT_TRUE(
      logged("displays changed by the user: added [2] removed [] modes [] mirrored [] "
             "\u00B7 screens 1 \u2192 1,2"));
  EXPECT_TRUE(logged("refit asked: displays changed"));
  EXPECT_EQ(refitsAsked(), 1u);
  EXPECT_TRUE(fitted()) << "the owner's session fits again";
}

TEST_F(ScreenFitterEvents, ModesOfAFittedMonitorKeepTheFitMatching) {
  addSideMonitor();
  standFit(owner);
  services->setMain(kBuiltIn);
  // The side monitor's mode changes: the plan still fits the same monitor from the same basis.
  auto tx = std::get<std::unique_ptr<DisplayServices::Transaction>>(services->beginConfiguration());
  // Both calls return an optional that is filled on failure, so an empty one means the step
  // worked.
  ASSERT_FALSE(tx->setMode(kSide, 20).has_value());
  ASSERT_FALSE(tx->complete().has_value());
  onFitter([&] {
    // The expected mode follows the change, so the look compares the side monitor with 1280 by 720
    // and not with the mode it had when the fit was made.
    state.expectation->monitors[kSide] = ScreenFitPlan::Mode{{1280, 720}, 1};
    return 0;
  });
  changed({}, {});
  EXPECT_TRUE(logged("displays changed by the user (+[] \u2212[]): the fit still matches"));
}

TEST_F(ScreenFitterEvents, RefitsAskTheOwnerUntilTheBudgetIsSpentThenLeaveTheFitOnce) {
  addSideMonitor();
  standFit(owner);
  const auto addThird = [&] {
    // The simulated monitor has to exist before changed() runs, or the watcher would look at the
    // old set of screens.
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
  // Five changes were sent with no clock time between them. The first three each ask, the fourth
  // finds the budget spent and logs once that the fit is left alone, and the fifth is silent.
  EXPECT_EQ(refitsAsked(), 3u);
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
    // Sets up by hand what three refits within the same minute would leave behind, so the next
    // change that needs a refit cannot ask for one.
    state.refitBudget.spent = true;
    state.refitBudget.asks = {clock->uptime(), clock->uptime(), clock->uptime()};
    return 0;
  });
  // The built-in monitor is part of the fit, so leaving the fit alone is not possible here. In the
  // test before, the monitors that came and went left the built-in in place, and the fit stayed.
  services->removeMonitor(kBuiltIn);
  services->setMain(kSide);
  changed({}, {kBuiltIn});
  EXPECT_TRUE(
      logged("displays keep changing and a fitted monitor is gone: putting the screen back"));
  pass(800ms);
  EXPECT_FALSE(fitted());
  EXPECT_THAT(told(), ElementsAre(FitStatus::State::failed));
}

TEST_F(ScreenFitterEvents, WithoutAnOwnerAChangeThatNeedsARefitPutsTheScreenBack) {
  addSideMonitor();
  standFit(owner);
  // With the owner gone there is no session to ask, so the same loss of the side monitor that
  // would lead to a refit request ends the fit instead.
  leave(owner);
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
    // Added before the fit so that the plan covers both monitors. Added afterwards, it would count
    // as a change by the user and ask for a refit.
    addSideMonitor();
    standFit(owner);
  }
  void breakTheFit() { services->setMain(kSide); }
  void mendTheFit() { services->setMain(kBuiltIn); }
};

TEST_F(ScreenFitterNotAsMade, OneLookASecondLaterNeverTwoPending) {
  breakTheFit();
  changed({}, {});
  // The second notice arrives while a look is already pending and must not plan another. Two looks
  // would log "displays settled as made" twice, which the count of one rules out.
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
  // Clock time from the standing fit to the second look, not to the moment the fit is broken.
  Duration sinceLastStep;
  // What the trouble counter must show afterwards: 1 when the trouble is fresh, 0 when it is too
  // old to count.
  std::int64_t wrongSingles;
};

class ScreenFitterTrouble : public ScreenFitterNotAsMade,
                            public testing::WithParamInterface<TroubleCase> {};

TEST_P(ScreenFitterTrouble, ASecondLookStillWrongPutsTheScreenBackAndCountsFreshTrouble) {
  // The second look comes one second after the change, so that second is taken off here. For the 2
  // s case this waits 1 s and the look adds 1 s; for the 10 s case it is 9 s and 1 s.
  pass(GetParam().sinceLastStep - 1s);
  breakTheFit();
  changed({}, {});
  pass(1s);
  EXPECT_TRUE(logged("not as made (main is 2): putting the screen back, no refit"));
  EXPECT_EQ(onFitter([&] { return state.trouble.wrongSingles; }), GetParam().wrongSingles);
  EXPECT_THAT(told(), ElementsAre(FitStatus::State::failed));
  pass(800ms);
  EXPECT_FALSE(fitted());
  // One trouble, counted or not, leaves screen fit available; it takes two to switch it off.
  EXPECT_FALSE(partsOwner.broken);
}

// The names become part of the test names, where GoogleTest allows only letters, digits and
// underscores, so they are written without spaces.
INSTANTIATE_TEST_SUITE_P(Ages, ScreenFitterTrouble,
                         testing::Values(TroubleCase{"TwoSecondsAfterTheLastStep", 2s, 1},
                                         TroubleCase{"TenSecondsAfterTheLastStep", 10s, 0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScreenFitterNotAsMade, TwoSingleDisplayTroublesBreakScreenFit) {
  onFitter([&] {
    // One trouble is already on record. The one below is found a second after the fit was made,
    // recent enough to count, and brings the total to two.
    state.trouble.wrongSingles = 1;
    return 0;
  });
  breakTheFit();
  changed({}, {});
  pass(1s);
  EXPECT_TRUE(partsOwner.broken);
  EXPECT_TRUE(logged("a mirror went wrong twice: screen fit off until the app restarts"));
}

TEST_F(ScreenFitterNotAsMade, ConfirmAsMadeLooksTwiceAndAnswersFalseOnlyAfterThePutBack) {
  breakTheFit();
  auto confirmed = onFitter([&] { return watcher.confirmAsMade(state); });
  // The first look is wrong, so the answer waits for a second one. At 999 ms it is still open; one
  // more millisecond completes the second and settles it.
  pass(999ms);
  EXPECT_FALSE(confirmed.isDone());
  pass(1ms);
  EXPECT_TRUE(
      logged("not as made when asked to fit (main is 2): putting the screen back, no refit"));
  ASSERT_TRUE(confirmed.isDone());
  EXPECT_TRUE(logged("put back: as before")) << "the answer comes after the put-back";
  EXPECT_FALSE(confirmed.result());
  EXPECT_FALSE(fitted());
  EXPECT_THAT(told(), ElementsAre(FitStatus::State::failed));
  // The trouble is just as fresh as one that counts after a display change, yet this path leaves
  // the counter alone, so repeated requests to fit cannot switch screen fit off.
  EXPECT_EQ(onFitter([&] { return state.trouble.wrongSingles; }), 0) << "never counted";
}

TEST_F(ScreenFitterNotAsMade, ConfirmAsMadeAnswersTrueWhenTheSecondLookIsFine) {
  breakTheFit();
  auto confirmed = onFitter([&] { return watcher.confirmAsMade(state); });
  // Mended after the first look and before the second, so only the later one decides, and the fit
  // is kept.
  mendTheFit();
  pass(1s);
  ASSERT_TRUE(confirmed.isDone());
  EXPECT_TRUE(confirmed.result());
  EXPECT_TRUE(fitted());
}

}  // namespace
}  // namespace orva
