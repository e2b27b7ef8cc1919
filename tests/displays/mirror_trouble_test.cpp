#include "displays/mirror_trouble.h"

#include <gtest/gtest.h>

namespace orva {
namespace {

using namespace std::chrono_literals;

const Uptime kT{5000s};

TEST(MirrorTrouble, NothingHeldAtFirst) {
  const MirrorTrouble trouble;
  EXPECT_LE(trouble.coolUntil, Uptime{});
  EXPECT_EQ(trouble.wrongSingles, 0);
}

TEST(MirrorTrouble, EachSingleDisplayFailureCountsAndHoldsThirtySeconds) {
  MirrorTrouble trouble;
  trouble.wentWrong(kT, 1);
  trouble.wentWrong(kT + 1s, 1);
  EXPECT_EQ(trouble.wrongSingles, 2);
  EXPECT_EQ(trouble.coolUntil, kT + 31s);

  trouble.wentWrong(kT + 2s, 0);
  EXPECT_EQ(trouble.wrongSingles, 3) << "a failure before any virtual display counts as single";
}

TEST(MirrorTrouble, ASeveralDisplayFailureHoldsFiveSecondsUncounted) {
  MirrorTrouble trouble;
  trouble.wentWrong(kT, 2);
  EXPECT_EQ(trouble.coolUntil, kT + 5s);
  EXPECT_EQ(trouble.wrongSingles, 0);
}

TEST(MirrorTrouble, TheHoldNeverMovesEarlier) {
  MirrorTrouble trouble;
  trouble.wentWrong(kT, 1);
  trouble.wentWrong(kT + 1s, 2);
  EXPECT_EQ(trouble.coolUntil, kT + 30s);
  EXPECT_EQ(trouble.wrongSingles, 1);

  trouble.wentWrong(kT - 100s, 1);  // a stale report
  EXPECT_EQ(trouble.coolUntil, kT + 30s);
}

}  // namespace
}  // namespace orva
