#include "displays/screen_fit_settling.h"

#include <gtest/gtest.h>

#include <string>

namespace orva {
namespace {

using Next = ScreenFitSettling::Next;

struct LookCase {
  const char* name;
  int look;
  bool ok;
  Next next;
};

class ScreenFitSettlingAfterLook : public testing::TestWithParam<LookCase> {};

TEST_P(ScreenFitSettlingAfterLook, DecidesWhetherToPauseAndLookAgain) {
  EXPECT_EQ(ScreenFitSettling::afterLook(GetParam().look, GetParam().ok), GetParam().next);
}

// A good look ends the settling at once, even the last; a bad one pauses, and only the fortieth
// gives up after its pause.
INSTANTIATE_TEST_SUITE_P(
    Looks, ScreenFitSettlingAfterLook,
    testing::Values(LookCase{"FirstLookGood", 1, true, Next::settled},
                    LookCase{"FirstLookWrong", 1, false, Next::pauseThenLook},
                    LookCase{"NextToLastWrong", 39, false, Next::pauseThenLook},
                    LookCase{"LastLookGood", 40, true, Next::settled},
                    LookCase{"LastLookWrong", 40, false, Next::pauseThenGiveUp}),
    [](const auto& info) { return std::string(info.param.name); });

// Forty looks fifty milliseconds apart: a step that never checks out is given two seconds.
TEST(ScreenFitSettling, AStepThatNeverChecksOutIsGivenTwoSeconds) {
  int looks = 0;
  Duration waited{};
  for (int look = 1;; ++look) {
    ++looks;
    const Next next = ScreenFitSettling::afterLook(look, false);
    ASSERT_NE(next, Next::settled);
    waited += ScreenFitSettling::kPause;
    if (next == Next::pauseThenGiveUp) break;
  }
  EXPECT_EQ(looks, 40);
  EXPECT_EQ(waited, std::chrono::seconds(2));
}

}  // namespace
}  // namespace orva
