/*
 * Checks how displays are laid out anew after some of them change size. arrange keeps each display
 * where it stood relative to a neighbour, and park puts displays in a row on the right. Worked
 * cases give exact frames and the order of placing; 400 generated arrangements then check what
 * must hold for all of them: each display present with its new size, the first one placed at its
 * old origin, and no two overlapping. Y grows downwards, so a negative y lies above.
 */
#include "displays/screen_fit_layout.h"

#include <gtest/gtest.h>

#include "displays/screen_fit_printers.h"

#include <algorithm>
#include <random>

namespace orva {
namespace {

using ScreenFitLayout::Arrangement;
using ScreenFitLayout::Rect;
using LayoutScreen = ScreenFitLayout::Screen;

// A display that keeps its size.
LayoutScreen staying(std::uint32_t id, Rect old) { return {id, old, {old.width, old.height}}; }
// old is the frame before the change, size what the display has afterwards. The old frames alone
// tell who was beside whom.
LayoutScreen resized(std::uint32_t id, Rect old, ScreenFit::Size size) { return {id, old, size}; }

struct LayoutCase {
  const char* name;
  std::vector<LayoutScreen> screens;
  // The new frames by id, then the ids in the order they were placed, beginning with the anchor.
  Arrangement expected;
};

// Makes a failure print the case's name instead of the bytes of its screens.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class ScreenFitLayoutArrange : public testing::TestWithParam<LayoutCase> {};

// When a placed display stands in the way, the new one slides along its neighbour to the nearest
// free slot, but a slot still beside that neighbour wins over a nearer one. In
// OverlapPrefersASlotBesideTheNeighbour, 3 belongs at y 1000, where the anchor now reaches down to
// 1500. Below it, y 1500 is 500 away but past the end of 2 at 1300; above it, y -500 is 1500 away
// but still beside 2, so it is taken.
TEST_P(ScreenFitLayoutArrange, KeepsTheUsersArrangement) {
  // For displays that touch nobody, the side comes from the distance between centres. In
  // DiagonalCentresTieGoesSideways both differences are 750, so 2 goes right and keeps its gap of
  // 100: x is 1200 + 100, y stays 1100. One point lower, 751 against 750 sends it below instead,
  // to y 1200 + 101.
  EXPECT_EQ(ScreenFitLayout::arrange(GetParam().screens), GetParam().expected);
}

constexpr Rect kLaptop{0, 0, 1512, 982};
// Wider by 616 and no taller. A right neighbour at 1512 therefore moves to 2128, and a display
// above that ended at 1512 moves from x 312 to 928, so that it ends at 2128.
constexpr ScreenFit::Size kLaptopFitted{2128, 982};

// A touching display keeps its offset along the edge, or its alignment at the far end, but must go
// on sharing the smaller of its old shared length and 100 points. In ShortSharedEdgeKeptWhole the
// displays shared 30 points, from 970 to 1000; the anchor now ends at 400, so 2 moves up to 370.
// In LongSharedEdgeKeeps100 they shared 500, so 100 must remain and y becomes 300. With a gap
// there is no edge to keep, and y 700 stands.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenFitLayoutArrange,
    testing::Values(
        LayoutCase{"NoScreens", {}, {}},
        LayoutCase{"OneScreenKeepsItsOrigin",
                   {resized(1, {100, 50, 1512, 982}, kLaptopFitted)},
                   {{{1, {100, 50, 2128, 982}}}, {1}}},
        LayoutCase{
            "AnchorIsNearestTheOriginTiesToLowerId",
            {staying(3, {-1000, 0, 1000, 1000}), staying(2, {1000, 0, 1000, 1000}),
             resized(4, {0, -1000, 1000, 1000}, {1000, 1000})},
            {{{2, {1000, 0, 1000, 1000}}, {3, {-1000, 0, 1000, 1000}}, {4, {0, -1000, 1000, 1000}}},
             {2, 4, 3}}},
        LayoutCase{"RightNeighbourMovesWithTheGrownEdge",
                   {resized(1, kLaptop, kLaptopFitted), staying(2, {1512, 0, 1920, 1080})},
                   {{{1, {0, 0, 2128, 982}}, {2, {2128, 0, 1920, 1080}}}, {1, 2}}},
        LayoutCase{"RightNeighbourKeepsItsOffset",
                   {resized(1, kLaptop, kLaptopFitted), staying(2, {1512, 100, 1920, 1080})},
                   {{{1, {0, 0, 2128, 982}}, {2, {2128, 100, 1920, 1080}}}, {1, 2}}},
        LayoutCase{"RightAlignedAboveStaysRightAligned",
                   {resized(1, kLaptop, kLaptopFitted), staying(2, {312, -900, 1200, 900})},
                   {{{1, {0, 0, 2128, 982}}, {2, {928, -900, 1200, 900}}}, {1, 2}}},
        LayoutCase{
            "BottomAlignedLeftStaysBottomAligned",
            {resized(1, {0, 0, 1000, 1000}, {1000, 1200}), staying(2, {-500, 600, 500, 400})},
            {{{1, {0, 0, 1000, 1200}}, {2, {-500, 800, 500, 400}}}, {1, 2}}},
        // The anchor loses height; the old offset alone would leave no shared edge at all.
        LayoutCase{"ShortSharedEdgeKeptWhole",
                   {resized(1, {0, 0, 1000, 1000}, {1000, 400}), staying(2, {1000, 970, 800, 600})},
                   {{{1, {0, 0, 1000, 400}}, {2, {1000, 370, 800, 600}}}, {1, 2}}},
        LayoutCase{"LongSharedEdgeKeeps100",
                   {resized(1, {0, 0, 1000, 1000}, {1000, 400}), staying(2, {1000, 500, 800, 600})},
                   {{{1, {0, 0, 1000, 400}}, {2, {1000, 300, 800, 600}}}, {1, 2}}},
        LayoutCase{"LongSharedEdgeAboveKeeps100",
                   {resized(1, {0, 0, 1000, 1000}, {400, 1000}), staying(2, {500, -600, 800, 600})},
                   {{{1, {0, 0, 400, 1000}}, {2, {300, -600, 800, 600}}}, {1, 2}}},
        LayoutCase{"EqualSharedLengthsLowerIdFirst",
                   {resized(1, {0, 0, 1000, 1000}, {1500, 1000}), staying(3, {1000, 0, 500, 500}),
                    staying(2, {0, 1000, 500, 500})},
                   {{{1, {0, 0, 1500, 1000}}, {2, {0, 1000, 500, 500}}, {3, {1500, 0, 500, 500}}},
                    {1, 2, 3}}},
        LayoutCase{"LongerSharedEdgeFirst",
                   {resized(1, {0, 0, 1000, 1000}, {1500, 1000}), staying(3, {1000, 0, 500, 600}),
                    staying(2, {0, 1000, 500, 500})},
                   {{{1, {0, 0, 1500, 1000}}, {2, {0, 1000, 500, 500}}, {3, {1500, 0, 500, 600}}},
                    {1, 3, 2}}},
        LayoutCase{
            "ShrunkBesideKeepsItsSharedEdge",
            {staying(1, {0, 0, 1000, 1000}), resized(2, {1000, -900, 800, 1000}, {800, 500})},
            {{{1, {0, 0, 1000, 1000}}, {2, {1000, -400, 800, 500}}}, {1, 2}}},
        // Touching, the 40-point gap's offset of 700 would be pulled up to share 100 points.
        LayoutCase{"GapKeptAndNotClamped",
                   {resized(1, {0, 0, 1000, 1000}, {1000, 400}), staying(2, {1040, 700, 800, 600})},
                   {{{1, {0, 0, 1000, 400}}, {2, {1040, 700, 800, 600}}}, {1, 2}}},
        // Without a touching pair the nearest is placed; the side comes from the centres.
        LayoutCase{
            "DiagonalCentresTieGoesSideways",
            {resized(1, {0, 0, 1000, 1000}, {1200, 1200}), staying(2, {1100, 1100, 300, 300})},
            {{{1, {0, 0, 1200, 1200}}, {2, {1300, 1100, 300, 300}}}, {1, 2}}},
        LayoutCase{
            "CentreOnePointLowerGoesBelow",
            {resized(1, {0, 0, 1000, 1000}, {1200, 1200}), staying(2, {1100, 1101, 300, 300})},
            {{{1, {0, 0, 1200, 1200}}, {2, {1100, 1301, 300, 300}}}, {1, 2}}},
        LayoutCase{"UpperLeftNearestGoesLeft",
                   {staying(1, {0, 0, 1000, 1000}), resized(2, {-400, -350, 300, 300}, {500, 500})},
                   {{{1, {0, 0, 1000, 1000}}, {2, {-600, -350, 500, 500}}}, {1, 2}}},
        LayoutCase{"UpperLeftNearestGoesAbove",
                   {staying(1, {0, 0, 1000, 1000}), resized(2, {-350, -400, 300, 300}, {500, 500})},
                   {{{1, {0, 0, 1000, 1000}}, {2, {-350, -600, 500, 500}}}, {1, 2}}},
        // 3 is as near to 1 as to 2: it goes by 1, the first found, and not by 2, which moved.
        LayoutCase{
            "EqualDistancesGoByTheFirstFound",
            {resized(1, {0, 0, 1000, 1000}, {1500, 1000}), staying(2, {1000, 0, 1000, 1000}),
             staying(3, {950, 1100, 100, 100})},
            {{{1, {0, 0, 1500, 1000}}, {2, {1500, 0, 1000, 1000}}, {3, {950, 1100, 100, 100}}},
             {1, 2, 3}}},
        // 3 belongs left of 2, where the grown anchor now is: it slides down along 2.
        LayoutCase{
            "OverlapSlidesAlongTheNeighbour",
            {resized(1, {0, 0, 1000, 1000}, {1000, 1500}), staying(2, {1000, 0, 1000, 2000}),
             staying(3, {600, 1000, 400, 500})},
            {{{1, {0, 0, 1000, 1500}}, {2, {1000, 0, 1000, 2000}}, {3, {600, 1500, 400, 500}}},
             {1, 2, 3}}},
        // Above and below the anchor are as near and both beside 2: the upper slot wins.
        LayoutCase{
            "EquallyNearSlotsTheUpperWins",
            {resized(1, {0, 0, 1000, 1000}, {1000, 2500}), staying(2, {1000, -1000, 1000, 4000}),
             staying(3, {900, 1000, 100, 500})},
            {{{1, {0, 0, 1000, 2500}}, {2, {1000, -1000, 1000, 4000}}, {3, {900, -500, 100, 500}}},
             {1, 2, 3}}},
        // Below the anchor is nearer, but above it 3 is still beside 2.
        LayoutCase{
            "OverlapPrefersASlotBesideTheNeighbour",
            {resized(1, {0, 0, 1000, 1000}, {1000, 1500}), staying(2, {1000, -1000, 1000, 2300}),
             staying(3, {900, 1000, 100, 500})},
            {{{1, {0, 0, 1000, 1500}}, {2, {1000, -1000, 1000, 2300}}, {3, {900, -500, 100, 500}}},
             {1, 2, 3}}},
        // The same when sliding along 2 leaves 2 behind: below the anchor still touches it.
        LayoutCase{
            "OverlapSlidesToTouchAnother",
            {resized(1, {0, 0, 1000, 1000}, {1000, 1500}), staying(2, {1000, 0, 1000, 1500}),
             staying(3, {600, 1000, 400, 500})},
            {{{1, {0, 0, 1000, 1500}}, {2, {1000, 0, 1000, 1500}}, {3, {600, 1500, 400, 500}}},
             {1, 2, 3}}},
        // With real sizes a free slot always touches the display it slid past; a display without
        // width touches nothing, so it goes to the end of the row.
        LayoutCase{"UntouchableIsParked",
                   {resized(1, {0, 0, 1000, 1000}, {1500, 1500}), staying(2, {1000, 0, 1000, 2000}),
                    resized(3, {500, 1200, 400, 500}, {0, 500})},
                   {{{1, {0, 0, 1500, 1500}}, {2, {1500, 0, 1000, 2000}}, {3, {2500, 0, 0, 500}}},
                    {1, 2, 3}}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ScreenFitLayout, ParkMakesARowRightOfTheRightmost) {
  // The row follows the order given, not the ids: 7 starts at the right edge, 2128, and 3 follows
  // at 2128 + 1920 = 4048.
  const auto parked =
      ScreenFitLayout::park({{7, {1920, 1080}}, {3, {1280, 1024}}}, {{0, 0, 2128, 982}});

  const std::map<std::uint32_t, Rect> expected{{7, {2128, 0, 1920, 1080}},
                                               {3, {4048, 0, 1280, 1024}}};
  EXPECT_EQ(parked, expected);
}

TEST(ScreenFitLayout, ParkStartsAtTheHigherOfTwoRightmost) {
  // The first two both end at x 500; the row takes its top from the second, at -50. The third is
  // higher still but not rightmost, so it has no say.
  const auto parked = ScreenFitLayout::park(
      {{1, {100, 100}}}, {{0, 0, 500, 500}, {300, -50, 200, 100}, {-900, -900, 100, 100}});
  EXPECT_EQ(parked, (std::map<std::uint32_t, Rect>{{1, {500, -50, 100, 100}}}));
}

TEST(ScreenFitLayout, ParkWithNothingBesideStartsAtTheOrigin) {
  EXPECT_EQ(ScreenFitLayout::park({{1, {100, 100}}}, {}),
            (std::map<std::uint32_t, Rect>{{1, {0, 0, 100, 100}}}));
  // With nothing to park, the frames already there are not returned either.
  EXPECT_TRUE(ScreenFitLayout::park({}, {{0, 0, 10, 10}}).empty());
}

TEST(ScreenFitLayoutRect, PrintsOriginAndSize) {
  // The escape is the multiplication sign, not the letter x.
  EXPECT_EQ((Rect{0, 0, 1512, 982}).description(), "0,0 1512\u00D7982");
  EXPECT_EQ((Rect{-1920, -40, 1920, 1080}).description(), "-1920,-40 1920\u00D71080");
}

// A frame covers its left and top edges but not its right and bottom ones, so flush displays, and
// those meeting at a corner, do not overlap. One shared point in both directions is enough to
// overlap, as at 99,99.
TEST(ScreenFitLayoutRect, SharedEdgesDoNotOverlap) {
  const Rect rect{0, 0, 100, 100};
  EXPECT_FALSE(rect.overlaps({100, 0, 100, 100}));
  EXPECT_FALSE(rect.overlaps({0, -100, 100, 100}));
  EXPECT_FALSE(rect.overlaps({100, 100, 10, 10}));
  EXPECT_TRUE(rect.overlaps({99, 99, 10, 10}));
  // One frame wholly inside the other, with none of the outer one's corners within it, still
  // overlaps.
  EXPECT_TRUE(rect.overlaps({-10, -10, 200, 200}));
}

// Arrangements such as users make them: each display put against one already there, mostly
// flush, sometimes with a gap, at any offset along the edge; then some of them change size.
class Arrangements {
 public:
  // The same seed repeats the same run with one standard library. The distributions are left to
  // the implementation, so another library may draw other arrangements.
  explicit Arrangements(std::uint32_t seed) : random_(seed) {}

  // Returns one to five displays with distinct ids whose old frames do not overlap. A draw that
  // breaks either rule is thrown away whole and made again, so the loop counts the displays kept
  // and not the attempts.
  std::vector<LayoutScreen> next() {
    const int count = pick(1, 5);
    std::vector<LayoutScreen> screens;
    while (static_cast<int>(screens.size()) < count) {
      const auto id = static_cast<std::uint32_t>(pick(1, 60));
      // The frames are looked up by id later, so two displays with the same id would fall
      // together.
      if (std::any_of(screens.begin(), screens.end(),
                      [&](const LayoutScreen& s) { return s.id == id; })) {
        continue;
      }
      // The first display goes near the origin, the others beside one picked at random from those
      // already there.
      const Rect old = screens.empty()
                           ? Rect{pick(-50, 50), pick(-50, 50), side(), side()}
                           : beside(screens[pick(0, static_cast<int>(screens.size()) - 1)].old);
      // Being beside one display does not keep it clear of the rest, and an arrangement that
      // overlaps from the start is no fair input.
      if (std::any_of(screens.begin(), screens.end(),
                      [&](const LayoutScreen& s) { return s.old.overlaps(old); })) {
        continue;
      }
      // About half the displays keep their size, so changed and unchanged neighbours meet.
      const ScreenFit::Size size = pick(0, 1) == 0 ? ScreenFit::Size{old.width, old.height}
                                                   : ScreenFit::Size{side(), side()};
      screens.push_back({id, old, size});
    }
    return screens;
  }

 private:
  // Both ends are included, and low must not exceed high.
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  // Never zero, since a display without width touches nothing and would be parked instead of
  // placed by its neighbour.
  std::int64_t side() { return pick(200, 4000); }

  Rect beside(const Rect& p) {
    const auto width = side();
    const auto height = side();
    // One time in four there is a gap of 1 to 300 points; otherwise the two are flush.
    const auto gap = pick(0, 3) == 0 ? pick(1, 300) : 0;
    // The range leaves at least one point of the edge shared. With p 1000 wide and the new display
    // 800 wide, the offset runs from -799 to 999, and each end still shares exactly one point.
    const auto alongX = p.x + pick(static_cast<int>(-width + 1), static_cast<int>(p.width - 1));
    const auto alongY = p.y + pick(static_cast<int>(-height + 1), static_cast<int>(p.height - 1));
    // Right, left, below and above are equally likely. Going left or above, the new display's own
    // size is subtracted too, so that its far edge meets p.
    switch (pick(0, 3)) {
      case 0: return {p.right() + gap, alongY, width, height};
      case 1: return {p.x - gap - width, alongY, width, height};
      case 2: return {alongX, p.bottom() + gap, width, height};
      default: return {alongX, p.y - gap - height, width, height};
    }
  }

  // Carries on from one call of next to the following one, so a round's arrangement depends on all
  // the rounds before it.
  std::mt19937 random_;
};

TEST(ScreenFitLayout, GeneratedArrangementsNeverOverlap) {
  Arrangements arrangements(20261217);
  for (int round = 0; round < 400; ++round) {
    const auto screens = arrangements.next();
    const auto [frames, order] = ScreenFitLayout::arrange(screens);
    SCOPED_TRACE("round " + std::to_string(round));

    std::vector<std::uint32_t> ids;
    for (const auto& screen : screens) {
      ids.push_back(screen.id);
      // Ends the test here if the display is missing, since at would throw on the next line.
      ASSERT_TRUE(frames.contains(screen.id));
      EXPECT_EQ(frames.at(screen.id).width, screen.size.width);
      EXPECT_EQ(frames.at(screen.id).height, screen.size.height);
    }
    EXPECT_EQ(frames.size(), screens.size());
    // A copy to sort, because the anchor is read from the unsorted order below.
    auto placed = order;
    std::sort(ids.begin(), ids.end());
    std::sort(placed.begin(), placed.end());
    // Comparing sorted ids shows that each display was placed once, with none left out or
    // repeated.
    EXPECT_EQ(placed, ids);

    // The generator gives at least one display, so there is always a first.
    const auto anchorId = order.front();
    const auto anchor = std::find_if(screens.begin(), screens.end(),
                                     [&](const LayoutScreen& s) { return s.id == anchorId; });
    // Only the origin is held: the anchor may have changed size, and then it grows or shrinks to
    // the right and downwards.
    EXPECT_EQ(frames.at(anchor->id).x, anchor->old.x);
    EXPECT_EQ(frames.at(anchor->id).y, anchor->old.y);

    for (auto a = frames.begin(); a != frames.end(); ++a) {
      // Starts after a, so each pair is compared once and no frame with itself.
      for (auto b = std::next(a); b != frames.end(); ++b) {
        EXPECT_FALSE(a->second.overlaps(b->second))
            << a->first << " at " << a->second.description() << " and " << b->first << " at "
            << b->second.description();
      }
    }
  }
}

}  // namespace
}  // namespace orva
