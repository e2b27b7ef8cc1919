#include "media/fling_decision.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <vector>

namespace orva {
namespace {

using Outcome = FlingDecision::Outcome;

struct FlingCase {
  const char* name;
  std::vector<ScrollPhase> before;  // the phases of the scroll messages before the fling
  double vx, vy;
  bool modifierHeld;
  Outcome expected;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const FlingCase kCases[] = {
    {"a fling after an ended gesture glides",
     {ScrollPhase::began, ScrollPhase::ended},
     0,
     -900,
     false,
     Outcome::glide},
    {"a zero fling after an ended gesture ends the momentum",
     {ScrollPhase::ended},
     0,
     0,
     false,
     Outcome::endMomentum},
    {"a fling under a held modifier ends the momentum",
     {ScrollPhase::ended},
     300,
     0,
     true,
     Outcome::endMomentum},
    {"a fling without an ended gesture only stops a glide", {}, 0, 800, false, Outcome::stopGlide},
    {"a zero fling without an ended gesture only stops a glide",
     {},
     0,
     0,
     false,
     Outcome::stopGlide},
    {"a gesture begun after the end takes the decision back",
     {ScrollPhase::ended, ScrollPhase::began},
     0,
     800,
     false,
     Outcome::stopGlide},
    {"a gesture that may begin takes it back too",
     {ScrollPhase::ended, ScrollPhase::mayBegin},
     0,
     800,
     false,
     Outcome::stopGlide},
    {"changes and cancels after the end leave the decision due",
     {ScrollPhase::ended, ScrollPhase::changed, ScrollPhase::cancelled, ScrollPhase::none},
     0,
     800,
     false,
     Outcome::glide},
    {"a velocity that is not a number counts as moving",
     {ScrollPhase::ended},
     kNaN,
     0,
     false,
     Outcome::glide},
};

TEST(FlingDecisionTest, DecidesByTheGestureBeforeTheFlingAndTheModifiers) {
  for (const FlingCase& c : kCases) {
    FlingDecision decision;
    for (ScrollPhase phase : c.before) decision.noteScroll(phase);
    EXPECT_EQ(decision.decide(c.vx, c.vy, c.modifierHeld), c.expected) << c.name;
    EXPECT_FALSE(decision.awaitingMomentumDecision()) << c.name << ": decided once";
  }
}

TEST(FlingDecisionTest, OnlyAGestureThatBeginsStopsAGlide) {
  FlingDecision decision;
  EXPECT_TRUE(decision.noteScroll(ScrollPhase::began));
  EXPECT_TRUE(decision.noteScroll(ScrollPhase::mayBegin));
  for (ScrollPhase phase :
       {ScrollPhase::none, ScrollPhase::changed, ScrollPhase::ended, ScrollPhase::cancelled}) {
    EXPECT_FALSE(decision.noteScroll(phase)) << static_cast<int>(phase);
  }
}

TEST(FlingDecisionTest, ASecondFlingFindsNoDecisionDue) {
  FlingDecision decision;
  decision.noteScroll(ScrollPhase::ended);
  EXPECT_TRUE(decision.awaitingMomentumDecision());
  EXPECT_EQ(decision.decide(0, 500, false), Outcome::glide);
  EXPECT_EQ(decision.decide(0, 500, false), Outcome::stopGlide);
}

}  // namespace
}  // namespace orva
