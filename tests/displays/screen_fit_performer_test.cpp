// The carrying out of the policy's effects on the parts' state: notifications in order on the main
// queue, the session asked to refit, the hold on sleep and the owner-left timer.

#include "displays/screen_fit_performer.h"

#include <gmock/gmock.h>

#include "screen_fitter_fixture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::ElementsAre;
using Effect = ScreenFitPolicy::Effect;

class ScreenFitPerformerTest : public test::ScreenFitterTest {
 protected:
  // Runs inside onFitter, like the reads of the policy's state below, and feeds effects in by
  // hand, without the policy having decided on them. The returned 0 is a placeholder that no test
  // reads.
  void perform(const ScreenFitPolicy::Effects& effects) {
    onFitter([&] {
      partsOwner.perform(effects);
      return 0;
    });
  }
  bool fitted() { return partsFitted(); }
  // The owner left its standing fit: the policy starts its grace timer.
  void ownerLeft() {
    onFitter([&] {
      partsOwner.perform(state.policy.left(owner));
      return 0;
    });
  }
};

// Four effects go in but five posts come out, because standFit has already announced the fit: post
// 0 is that announcement, and posts 1 to 4 match the effect list one for one.
TEST_F(ScreenFitPerformerTest, PostsOnTheMainQueueInEffectOrderAndRecordsTheSessionAskedToRefit) {
  standFit(owner);
  perform({Effect::askToRefit(owner), Effect::tell(owner, FitStatus::State::offByMac),
           Effect::askToTurnOff(owner), Effect::announce(std::nullopt)});
  const auto posts = postsSeen();
  ASSERT_EQ(posts.size(), 5u);
  EXPECT_EQ(posts[0].name, ScreenFitPerformer::kChanged);
  EXPECT_EQ(posts[0].size, (ScreenFit::Size{2128, 982})) << "the fit stood";
  EXPECT_EQ(posts[1].name, ScreenFitPerformer::kRefitNeeded);
  EXPECT_EQ(posts[2].name, ScreenFitPerformer::kEnded);
  EXPECT_EQ(posts[2].state, static_cast<std::uint8_t>(FitStatus::State::offByMac));
  EXPECT_EQ(posts[3].name, ScreenFitPerformer::kRevokedAtMac);
  EXPECT_EQ(posts[4].name, ScreenFitPerformer::kChanged);
  EXPECT_FALSE(posts[4].hadObject) << "no fit stands: no object";
  for (const auto& post : posts) {
    EXPECT_TRUE(post.onMainQueue) << post.name;
    if (post.name != ScreenFitPerformer::kChanged) {
      EXPECT_EQ(post.session, owner) << post.name;
    }
  }
  EXPECT_EQ(onFitter([&] { return state.refitAsked; }), owner);
  EXPECT_THAT(lines(), Contains("the fitted screen is gone: its phone hears 6"));
  // The three effects between the two announcements must leave the hold alone.
  EXPECT_THAT(partsSleepDelay->changes(), ElementsAre(true, false))
      << "held while the fit stood, let go with the announcement that none stands";
  EXPECT_EQ(partsOwner.lastChange, clock->uptime()) << "each announcement marks a change";
}

TEST_F(ScreenFitPerformerTest, ATimerStartedAgainWithTheSameTokenCountsOnlyTheSecondTime) {
  standFit(owner);
  ownerLeft();
  pass(5s);
  onFitter([&] {
    // Reuses the token the policy still waits for, so the policy could not tell a stale expiry
    // from the new one: the first timer, due at 10 s, has to be stopped here. The new one starts
    // at 5 s and is due at 15 s; the checks fall at 10 s and 15.8 s.
    partsOwner.perform({Effect::startTimer(*state.policy.timer, 10)});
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

TEST_F(ScreenFitPerformerTest, ACancelledTimerNeverReachesThePolicy) {
  standFit(owner);
  ownerLeft();
  // Given directly, with no policy event that withdraws the token, so an expiry that slipped
  // through would put the fit back; one minute is well past the 10 s grace.
  perform({Effect::cancelTimer()});
  pass(1min);
  EXPECT_TRUE(fitted());
  EXPECT_THAT(lines(), testing::Not(Contains(testing::HasSubstr("phone did not come back"))));
}

}  // namespace
}  // namespace orva
