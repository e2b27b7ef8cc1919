#include "platform/x11/wheel_clicks.h"

#include <gmock/gmock.h>

namespace orva::x11 {
namespace {

constexpr int kClick = WheelClicks::kPixelsPerClick;

TEST(WheelClicksTest, CollectsSlowScrollsUntilAClickIsDue) {
  WheelClicks wheel;
  EXPECT_EQ(wheel.add(0, kClick - 1), (WheelClicks::Clicks{0, 0}));
  EXPECT_EQ(wheel.add(0, 1), (WheelClicks::Clicks{1, 0}));
  EXPECT_EQ(wheel.add(0, kClick / 2), (WheelClicks::Clicks{0, 0}));
  EXPECT_EQ(wheel.add(0, kClick / 2), (WheelClicks::Clicks{1, 0}));
}

TEST(WheelClicksTest, KeepsEachAxisAndItsSign) {
  WheelClicks wheel;
  EXPECT_EQ(wheel.add(-(kClick * 2 + 10), kClick * 3 + 5), (WheelClicks::Clicks{3, -2}));
  EXPECT_EQ(wheel.add(-(kClick - 10), -5), (WheelClicks::Clicks{0, -1}));
}

TEST(WheelClicksTest, AScrollBackTakesFromWhatWasCollected) {
  WheelClicks wheel;
  wheel.add(0, kClick - 10);
  EXPECT_EQ(wheel.add(0, -(kClick - 10)), (WheelClicks::Clicks{0, 0}));
  EXPECT_EQ(wheel.add(0, -(kClick - 1)), (WheelClicks::Clicks{0, 0}));
  EXPECT_EQ(wheel.add(0, -1), (WheelClicks::Clicks{-1, 0}));
}

}  // namespace
}  // namespace orva::x11
