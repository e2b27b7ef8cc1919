/*
 * Checks how a change of several monitors is cut into steps, and which frame each display gets
 * during a step. plan() turns the screens, the target ids and the sizes of virtual displays
 * already made into ordered steps; origins() then turns one step into frames keyed by the ids
 * really in use, given a map from monitor to virtual display. The two-monitor steps below serve as
 * expected results for plan() and as input for origins(), so a change to them touches both groups
 * of tests.
 */
#include "displays/screen_fit_steps.h"

#include <gtest/gtest.h>

#include "displays/screen_fit_printers.h"

namespace orva {
namespace {

using ScreenFitLayout::Rect;
using ScreenFitSteps::Step;
using Frames = std::map<std::uint32_t, Rect>;

// A laptop at the origin and a monitor to its right, both to be fitted.
const std::vector<ScreenFitLayout::Screen> kTwoMonitors{
    {1, {0, 0, 1512, 982}, {2128, 982}},
    {2, {1512, 0, 1920, 1080}, {2342, 1080}},
};
const std::map<std::uint32_t, ScreenFit::Size> kBothMade{{1, {2128, 982}}, {2, {2342, 1080}}};

// Monitor 1 has grown to 2128 wide, which pushes monitor 2, still at its old size, from 1512 to
// 2128. The virtual display for 2 is parked past the right edge: 2128 + 1920 = 4048.
const Step kFirstOfTwo{.physical = 1,
                       .frames = {{1, {0, 0, 2128, 982}}, {2, {2128, 0, 1920, 1080}}},
                       .grown = {1},
                       .parked = {{2, {4048, 0, 2342, 1080}}}};
// grown adds up over the steps, so it still lists 1. Nothing is parked, as no target is left to
// wait.
const Step kSecondOfTwo{.physical = 2,
                        .frames = {{1, {0, 0, 2128, 982}}, {2, {2128, 0, 2342, 1080}}},
                        .grown = {1, 2},
                        .parked = {}};

TEST(ScreenFitSteps, OneTargetIsOneStepOfTheFinalLayout) {
  // Screen 2 wants the size it already has, so arranging the whole list gives the same frames as
  // growing 1 alone.
  const std::vector<ScreenFitLayout::Screen> screens{kTwoMonitors[0],
                                                     {2, {1512, 0, 1920, 1080}, {1920, 1080}}};
  const auto steps = ScreenFitSteps::plan(screens, {1}, kBothMade);

  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0].frames, ScreenFitLayout::arrange(screens).frames);
  EXPECT_EQ(steps[0], (Step{.physical = 1,
                            .frames = {{1, {0, 0, 2128, 982}}, {2, {2128, 0, 1920, 1080}}},
                            .grown = {1},
                            .parked = {}}));
}

TEST(ScreenFitSteps, VirtualDisplaysMadeAheadWaitRightOfTheArrangement) {
  EXPECT_EQ(ScreenFitSteps::plan(kTwoMonitors, {1, 2}, kBothMade),
            (std::vector<Step>{kFirstOfTwo, kSecondOfTwo}));
}

TEST(ScreenFitSteps, NothingWaitsWhenEachIsMadeBeforeItsStep) {
  auto first = kFirstOfTwo;
  first.parked.clear();
  EXPECT_EQ(ScreenFitSteps::plan(kTwoMonitors, {1, 2}, std::nullopt),
            (std::vector<Step>{first, kSecondOfTwo}));
}

TEST(ScreenFitSteps, StepsFollowTheLayoutNotTheIds) {
  // The monitor at the origin is the anchor, whatever its id; 9 is no target and waits for nothing.
  const std::vector<ScreenFitLayout::Screen> screens{
      {1, {-1920, 0, 1920, 1080}, {2342, 1080}},
      {2, {0, 0, 1512, 982}, {2128, 982}},
      {9, {1512, 0, 1000, 1000}, {1000, 1000}},
  };
  // Target 7 matches no screen and adds no step, hence two steps for three targets.
  const auto steps =
      ScreenFitSteps::plan(screens, {1, 2, 7}, {{{1, {2342, 1080}}, {2, {2128, 982}}}});

  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[0].physical, 2u);
  EXPECT_EQ(
      steps[0].frames,
      (Frames{{1, {-1920, 0, 1920, 1080}}, {2, {0, 0, 2128, 982}}, {9, {2128, 0, 1000, 1000}}}));
  // Parked right of screen 9, at 2128 + 1000 = 3128.
  EXPECT_EQ(steps[0].parked, (Frames{{1, {3128, 0, 2342, 1080}}}));
  EXPECT_EQ(steps[1].physical, 1u);
  EXPECT_EQ(steps[1].grown, (std::set<std::uint32_t>{1, 2}));
  // A monitor left of the anchor grows leftwards: its x goes from -1920 to -2342, and its right
  // edge stays at 0.
  EXPECT_EQ(steps[1].frames.at(1), (Rect{-2342, 0, 2342, 1080}));
  EXPECT_TRUE(steps[1].parked.empty());
}

TEST(ScreenFitSteps, NoTargetNoStep) {
  EXPECT_TRUE(ScreenFitSteps::plan(kTwoMonitors, {}, kBothMade).empty());
  EXPECT_TRUE(ScreenFitSteps::plan({}, {1}, kBothMade).empty());
}

// Only 1 has grown, so its frame moves to virtual display 5. Monitor 2 keeps its own id, and its
// virtual display 6 takes the parked frame.
TEST(ScreenFitStepsOrigins, VirtualDisplaysTakeTheirMonitorsPlaces) {
  EXPECT_EQ(
      kFirstOfTwo.origins({{1, 5}, {2, 6}}),
      (Frames{{5, {0, 0, 2128, 982}}, {2, {2128, 0, 1920, 1080}}, {6, {4048, 0, 2342, 1080}}}));
}

// With no virtual display known, the grown monitor's frame is dropped rather than given to the
// monitor itself, and so is the parked frame of 2.
TEST(ScreenFitStepsOrigins, GrownMonitorWithoutItsVirtualDisplayGetsNone) {
  EXPECT_EQ(kFirstOfTwo.origins({}), (Frames{{2, {2128, 0, 1920, 1080}}}));
  EXPECT_EQ(kSecondOfTwo.origins({{2, 6}}), (Frames{{6, {2128, 0, 2342, 1080}}}));
}

// Id 7 is both a screen in the frames and the virtual display of 2. The result holds one entry for
// it, at the parked x of 2928, not at 2128.
TEST(ScreenFitStepsOrigins, ParkedFrameWinsAClash) {
  const Step step{.physical = 1,
                  .frames = {{1, {0, 0, 2128, 982}}, {7, {2128, 0, 800, 600}}},
                  .grown = {1},
                  .parked = {{2, {2928, 0, 2342, 1080}}}};
  EXPECT_EQ(step.origins({{1, 5}, {2, 7}}),
            (Frames{{5, {0, 0, 2128, 982}}, {7, {2928, 0, 2342, 1080}}}));
}

}  // namespace
}  // namespace orva
