#include "platform/x11/screen_rect.h"

#include <gmock/gmock.h>

namespace orva::x11 {
namespace {

const ScreenRect kScreen{0, 0, 1920, 1080};

struct IntersectionCase {
  const char* what;
  ScreenRect a;
  ScreenRect b;
  ScreenRect expected;
};

class ScreenRectIntersection : public testing::TestWithParam<IntersectionCase> {};

TEST_P(ScreenRectIntersection, KeepsOnlyWhatBothCover) {
  const auto& c = GetParam();
  SCOPED_TRACE(c.what);
  EXPECT_EQ(c.a.intersection(c.b), c.expected);
  EXPECT_EQ(c.b.intersection(c.a), c.expected);
  EXPECT_EQ(c.a.intersects(c.b), !c.expected.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenRectIntersection,
    testing::Values(
        IntersectionCase{"inside", kScreen, {100, 200, 30, 40}, {100, 200, 30, 40}},
        IntersectionCase{"over the right and bottom edges",
                         kScreen,
                         {1900, 1000, 50, 100},
                         {1900, 1000, 20, 80}},
        IntersectionCase{
            "over the left and top edges", kScreen, {-10, -20, 30, 40}, {0, 0, 20, 20}},
        IntersectionCase{"side by side: edges do not overlap", {0, 0, 10, 10}, {10, 0, 10, 10}, {}},
        IntersectionCase{"one on top of the other", {0, 0, 10, 10}, {0, 10, 10, 10}, {}},
        IntersectionCase{"apart", {0, 0, 10, 10}, {50, 50, 10, 10}, {}},
        IntersectionCase{"empty", kScreen, {5, 5, 0, 10}, {}},
        IntersectionCase{
            "second display", {1920, 0, 1280, 1024}, {1800, 500, 200, 100}, {1920, 500, 80, 100}},
        IntersectionCase{"far edges do not overflow",
                         {2147483000, 0, 647, 10},
                         {2147483600, 0, 47, 10},
                         {2147483600, 0, 47, 10}}));

struct ContainsCase {
  const char* what;
  ScreenRect inner;
  bool contained;
};

class ScreenRectContains : public testing::TestWithParam<ContainsCase> {};

TEST_P(ScreenRectContains, OnlyAWholeNonEmptyRectangleInside) {
  EXPECT_EQ(kScreen.contains(GetParam().inner), GetParam().contained) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenRectContains,
                         testing::Values(ContainsCase{"the whole screen", kScreen, true},
                                         ContainsCase{"a corner", {1910, 1070, 10, 10}, true},
                                         ContainsCase{
                                             "one column too wide", {0, 0, 1921, 1080}, false},
                                         ContainsCase{"one row too low", {0, 1, 1920, 1080}, false},
                                         ContainsCase{"left of the screen", {-1, 0, 10, 10}, false},
                                         ContainsCase{"above the screen", {0, -1, 10, 10}, false},
                                         ContainsCase{"no width", {10, 10, 0, 10}, false},
                                         ContainsCase{"negative height", {10, 10, 10, -5}, false}));

TEST(ScreenRect, HoldsItsLeftAndTopEdgesButNotItsRightAndBottomOnes) {
  const ScreenRect display{1920, 0, 1280, 1024};
  EXPECT_TRUE(display.contains(ScreenPoint{1920, 0}));
  EXPECT_TRUE(display.contains(ScreenPoint{3199, 1023}));
  EXPECT_FALSE(display.contains(ScreenPoint{3200, 500}));
  EXPECT_FALSE(display.contains(ScreenPoint{2000, 1024}));
  EXPECT_FALSE(display.contains(ScreenPoint{1919, 500}));
  EXPECT_FALSE(ScreenRect{}.contains(ScreenPoint{0, 0}));
}

TEST(ScreenRect, SeenFromAPicturesOriginKeepsItsSize) {
  EXPECT_EQ((ScreenRect{1950, 40, 16, 24}.relativeTo({1920, 0})), (ScreenRect{30, 40, 16, 24}));
  EXPECT_EQ((ScreenRect{5, 5, 16, 24}.relativeTo({10, 10})), (ScreenRect{-5, -5, 16, 24}));
}

}  // namespace
}  // namespace orva::x11
