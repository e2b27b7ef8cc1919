/*
 * Pins how failed mirroring turns into a hold time and, at the second failure with fewer than two
 * virtual displays, into switching screen fit off. The tests pass their own time points to
 * wentWrong and neverCameOnline, so no clock is read. Both calls may push coolUntil later, but a
 * display that never came online leaves wrongSingles alone.
 */
#include "displays/mirror_trouble.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orva {
namespace {

using namespace std::chrono_literals;

// Far enough from zero that the stale reports at kT - 100s are still ordinary times, 4900 s.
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
  // The hold runs from the latest failure: 1 s + 30 s, not 30 s for each one added up.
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

  // On its own this would hold until kT - 70s, which is before the hold already set.
  trouble.wentWrong(kT - 100s, 1);  // a stale report
  EXPECT_EQ(trouble.coolUntil, kT + 30s);
}

TEST(MirrorTrouble, AVirtualDisplayNeverOnlineHoldsThirtySecondsUncounted) {
  MirrorTrouble trouble;
  trouble.neverCameOnline(kT);
  EXPECT_EQ(trouble.coolUntil, kT + 30s);
  EXPECT_EQ(trouble.wrongSingles, 0);

  // Its five seconds would end at kT + 25s, inside the hold that stands.
  trouble.wentWrong(kT + 20s, 2);
  EXPECT_EQ(trouble.coolUntil, kT + 30s) << "a shorter hold after it leaves it standing";
  trouble.neverCameOnline(kT - 100s);  // a stale report
  EXPECT_EQ(trouble.coolUntil, kT + 30s);
}

struct SwitchOffCase {
  const char* name;
  std::vector<std::int64_t> failures;  // the virtual displays of each failed fit
  bool switchesOff;
};

class MirrorTroubleSwitchOff : public testing::TestWithParam<SwitchOffCase> {};

TEST_P(MirrorTroubleSwitchOff, OnlyTheSecondSingleDisplayFailureSwitchesScreenFitOff) {
  MirrorTrouble trouble;
  for (const auto virtualDisplays : GetParam().failures) trouble.wentWrong(kT, virtualDisplays);
  // Comes after the failures so that the OneSingle case would turn true if this were counted as
  // well.
  trouble.neverCameOnline(kT);
  EXPECT_EQ(trouble.switchesOff(), GetParam().switchesOff);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MirrorTroubleSwitchOff,
    testing::Values(SwitchOffCase{"None", {}, false}, SwitchOffCase{"OneSingle", {1}, false},
                    SwitchOffCase{"ManySeveral", {2, 3, 2}, false},
                    SwitchOffCase{"TwoSingles", {1, 0}, true},
                    SwitchOffCase{"TwoSinglesAmongSeveral", {2, 1, 3, 1}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
