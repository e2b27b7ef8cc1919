/*
 * Checks the planning of a fit in layers, mostly through tables of named cases: the size rule for
 * one phone and one monitor, the translation of observed displays into planner screens, and the
 * choice of monitors. Data flows the same way: screens() turns Observed records, plus what is
 * known of a standing fit, into Screen records, and make() applies the size rule to these and
 * returns a plan with either a key or a reason for having none. The last tests replan over a
 * standing fit and pin the texts.
 */
#include "displays/screen_fit_plan.h"

#include <gtest/gtest.h>

#include "displays/screen_fit_printers.h"

namespace orva {
namespace {

using ScreenFit::Size;
using Mode = ScreenFitPlan::Mode;
using Nothing = ScreenFitPlan::Nothing;
using Observed = ScreenFitPlan::Observed;
using Screen = ScreenFitPlan::Screen;
using Target = ScreenFitPolicy::Key::Target;

// Long side over short side is 852 / 393 = 2.168, the ratio behind the expected sizes for this
// phone. It is within the size rule's limits: a short side of at least 200 and an aspect of at
// most 3.
constexpr Size kPhone{393, 852};

// ---- The size rule ----

struct SizeCase {
  // Becomes part of the test's name, so it must be unique within its table and hold only letters,
  // digits and underscores, or GoogleTest rejects it.
  const char* name;
  Size device;
  Size display;
  std::int64_t scale;
  std::optional<Size> expected;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class ScreenFitSizeRule : public testing::TestWithParam<SizeCase> {};

TEST_P(ScreenFitSizeRule, GivesTheVirtualSize) {
  const auto& c = GetParam();
  // No value means nothing to fit. Shapes may differ by 3 percent: 1.7778 / 1.726 = 1.02999 is
  // still a match, 1.7778 / 1.716 = 1.036 is not. The short side is tested again after the cap:
  // 200x600 on 1000x1000 at scale 20 shrinks to 384x128 and is dropped, while scale 12 leaves
  // 640x213.3, which becomes 640x214.
  EXPECT_EQ(ScreenFit::plan(c.device, c.display, c.scale), c.expected);
}

// One side of the display is kept and the other grows to the shape of the phone held landscape. On
// 1512x982 the height stays and the width is 982 * 852 / 393 = 2128.9, to the nearest even number
// 2128; the squarer 1024x768 on 1920x1080 keeps the width and gets the height 1920 * 768 / 1024 =
// 1440. The cap of 7680 counts pixels, so at scale 2 the width stops at 3840 points and the height
// becomes 3840 * 393 / 852 = 1771.3, hence 1772.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenFitSizeRule,
    testing::Values(
        SizeCase{"PhoneOnLaptopAtScale2", kPhone, {1512, 982}, 2, Size{2128, 982}},
        SizeCase{"PhoneOnFullHD", kPhone, {1920, 1080}, 1, Size{2342, 1080}},
        SizeCase{"LandscapePhoneSameAsPortrait", {852, 393}, {1512, 982}, 2, Size{2128, 982}},
        SizeCase{
            "TabletNarrowerThanMonitorGrowsHeight", {1024, 768}, {1920, 1080}, 1, Size{1920, 1440}},
        SizeCase{"CappedAt7680PixelsAtScale2", kPhone, {3840, 2160}, 2, Size{3840, 1772}},
        SizeCase{"SameMonitorAtScale1IsNotCapped", kPhone, {3840, 2160}, 1, Size{4682, 2160}},
        SizeCase{"PortraitMonitorGivesLandscape", kPhone, {1080, 1920}, 1, Size{4162, 1920}},
        SizeCase{"ShapesWithin3Percent", {1000, 1760}, {1920, 1080}, 1, std::nullopt},
        SizeCase{"ShapesJustWithin3Percent", {1000, 1726}, {1920, 1080}, 1, std::nullopt},
        SizeCase{"ShapesJustBeyond3Percent", {1000, 1716}, {1920, 1080}, 1, Size{1920, 1118}},
        SizeCase{"ShortSideUnder200", {199, 600}, {1920, 1080}, 1, std::nullopt},
        SizeCase{"AspectExactly3", {200, 600}, {1920, 1080}, 1, Size{3240, 1080}},
        SizeCase{"AspectAbove3", {200, 601}, {1920, 1080}, 1, std::nullopt},
        SizeCase{"NegativePhone", {-393, -852}, {1920, 1080}, 1, std::nullopt},
        SizeCase{"DisplayWidthZero", kPhone, {0, 1080}, 1, std::nullopt},
        SizeCase{"DisplayHeightZero", kPhone, {1920, 0}, 1, std::nullopt},
        SizeCase{"DisplayWidthNegative", kPhone, {-1920, 1080}, 1, std::nullopt},
        SizeCase{"DisplayHeightNegative", kPhone, {1920, -1080}, 1, std::nullopt},
        SizeCase{"ScaleZero", kPhone, {1920, 1080}, 0, std::nullopt},
        SizeCase{"ScaleNegative", kPhone, {1920, 1080}, -2, std::nullopt},
        // Half of 1921 rounds away from zero (to even it would give 1920); 1440.75 rounded alone
        // would be the odd 1441.
        SizeCase{"OddSidesComeOutEven", {1024, 768}, {1921, 1081}, 1, Size{1922, 1440}},
        SizeCase{"NearestEvenSide", {1024, 768}, {1922, 1081}, 1, Size{1922, 1442}},
        SizeCase{"CapLeavesShortSideUnder200", {200, 600}, {1000, 1000}, 20, std::nullopt},
        SizeCase{"CapLeavesShortSideJustOver200", {200, 600}, {1000, 1000}, 12, Size{640, 214}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- Plan screens ----

Observed monitor(std::uint32_t id, Size points, std::int64_t scale = 1) {
  return {.id = id,
          .mode = Mode{points, scale},
          .mirrors = 0,
          .inMirrorSet = false,
          .ourVendor = false};
}

// Our vendor mark alone does not make a display part of the fit: screens() takes it as ours when
// its id is in the ours map and as a leftover otherwise.
Observed ourDisplay(std::uint32_t id, Size points) {
  return {.id = id, .mode = Mode{points, 1}, .mirrors = 0, .inMirrorSet = false, .ourVendor = true};
}

Screen physical(std::uint32_t id, Size points, std::int64_t scale = 1, bool isMain = false,
                bool mirrored = false) {
  return {.id = id,
          .isMain = isMain,
          .points = points,
          .scale = scale,
          .mirrored = mirrored,
          .ours = false,
          .leftover = false};
}

// Size 0x0 and scale 1 are expected whatever mode was observed, and isMain stays false even for
// the main display, since screens() passes that role on to the monitor behind it.
Screen virtualScreen(std::uint32_t id, bool ours, bool leftover) {
  return {.id = id,
          .isMain = false,
          .points = {0, 0},
          .scale = 1,
          .mirrored = false,
          .ours = ours,
          .leftover = leftover};
}
Screen ofTheFit(std::uint32_t id) { return virtualScreen(id, true, false); }
Screen leftover(std::uint32_t id) { return virtualScreen(id, false, true); }

struct ScreensCase {
  const char* name;
  std::vector<Observed> observed;
  // Id of each virtual display of the fit, mapped to the monitor it stands in for: {5, 1} means
  // that display 5 serves monitor 1.
  std::map<std::uint32_t, std::uint32_t> ours;
  // Mode of each fitted monitor before the fit, by monitor id; it takes precedence over the
  // observed mode, which shows the fitted size.
  std::map<std::uint32_t, Mode> fitted;
  std::uint32_t main;
  std::vector<Screen> expected;
};

void PrintTo(const ScreensCase& c, std::ostream* out) { *out << c.name; }

class ScreenFitPlanScreens : public testing::TestWithParam<ScreensCase> {};

TEST_P(ScreenFitPlanScreens, SeesEachDisplayAsThePlannerNeedsIt) {
  const auto& c = GetParam();
  // Compared as vectors, so order counts: screens() keeps the input order and leaves the sorting
  // to make().
  EXPECT_EQ(ScreenFitPlan::screens(c.observed, c.ours, c.fitted, c.main), c.expected);
}

// Edits a copy. With mirrors at 0 and inMirrorSet true the display is in a mirror set without
// mirroring another, and it still has to count as mirrored.
Observed mirroring(Observed display, std::uint32_t mirrors, bool inMirrorSet = true) {
  display.mirrors = mirrors;
  display.inMirrorSet = inMirrorSet;
  return display;
}

// Without a mode there is no size to plan with, so the display is dropped unless the fitted map
// supplies its earlier mode.
Observed withoutMode(std::uint32_t id) {
  return {.id = id, .mode = std::nullopt, .mirrors = 0, .inMirrorSet = false, .ourVendor = false};
}

// Mirroring counts as the user's only if the fit did not cause it: a monitor that is in the fitted
// map, or that mirrors an id in ours, comes out as not mirrored. Mirroring a leftover does count,
// since that display belongs to no standing fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenFitPlanScreens,
    testing::Values(
        ScreensCase{"NoFitKeepsInputOrder",
                    {monitor(2, {1920, 1080}), monitor(1, {1512, 982}, 2)},
                    {},
                    {},
                    1,
                    {physical(2, {1920, 1080}), physical(1, {1512, 982}, 2, true)}},
        ScreensCase{"FittedMainMonitorSeenWithItsModeBeforeTheFit",
                    {ourDisplay(5, {2128, 982}), mirroring(monitor(1, {2128, 982}, 2), 5),
                     monitor(2, {1920, 1080})},
                    {{5, 1}},
                    {{1, Mode{{1512, 982}, 2}}},
                    5,
                    {ofTheFit(5), physical(1, {1512, 982}, 2, true), physical(2, {1920, 1080})}},
        ScreensCase{"FittedMonitorIsNotMirroredEvenOutsideTheFit",
                    {mirroring(monitor(1, {1920, 1080}), 9)},
                    {},
                    {{1, Mode{{1512, 982}, 2}}},
                    1,
                    {physical(1, {1512, 982}, 2, true)}},
        ScreensCase{
            "OursAndLeftoversAtZeroScale1",
            {ourDisplay(5, {2128, 982}), ourDisplay(8, {2342, 1080}), monitor(1, {1920, 1080})},
            {{5, 1}},
            {},
            1,
            {ofTheFit(5), leftover(8), physical(1, {1920, 1080}, 1, true)}},
        ScreensCase{
            "AnIdOfOursNeedsNoVendor", {monitor(5, {2128, 982})}, {{5, 1}}, {}, 1, {ofTheFit(5)}},
        ScreensCase{
            "UserMirrorSetIsMirrored",
            {mirroring(monitor(1, {1920, 1080}), 0), mirroring(monitor(2, {1920, 1080}), 1)},
            {},
            {},
            1,
            {physical(1, {1920, 1080}, 1, true, true), physical(2, {1920, 1080}, 1, false, true)}},
        ScreensCase{"MirrorsWithoutSetIsMirrored",
                    {mirroring(monitor(2, {1920, 1080}), 1, false)},
                    {},
                    {},
                    1,
                    {physical(2, {1920, 1080}, 1, false, true)}},
        ScreensCase{"MirroringOneOfOursIsNotTheUsers",
                    {ourDisplay(6, {2342, 1080}), mirroring(monitor(2, {2342, 1080}), 6)},
                    {{6, 2}},
                    {},
                    1,
                    {ofTheFit(6), physical(2, {2342, 1080})}},
        ScreensCase{"MirroringALeftoverIsTheUsers",
                    {ourDisplay(8, {2342, 1080}), mirroring(monitor(2, {1920, 1080}), 8)},
                    {},
                    {},
                    1,
                    {leftover(8), physical(2, {1920, 1080}, 1, false, true)}},
        ScreensCase{"DisplayWithoutModeDropped",
                    {withoutMode(3), monitor(1, {1920, 1080})},
                    {},
                    {},
                    1,
                    {physical(1, {1920, 1080}, 1, true)}},
        ScreensCase{"DisplayWithoutModeButFittedKept",
                    {withoutMode(3)},
                    {},
                    {{3, Mode{{1920, 1080}, 1}}},
                    3,
                    {physical(3, {1920, 1080}, 1, true)}}),
    [](const auto& test) { return std::string(test.param.name); });

// ---- The planner ----

constexpr Size kFullHD{1920, 1080};
// The phone's own shape: nothing to fit on it.
constexpr Size kPhoneShaped{2168, 1000};

Screen mainMonitor(std::uint32_t id, Size points = kFullHD) {
  return physical(id, points, 1, true);
}
Screen userMirrored(std::uint32_t id, bool isMain = false) {
  return physical(id, kFullHD, 1, isMain, true);
}

using Skipped = std::map<std::uint32_t, Nothing>;
using Ids = std::vector<std::uint32_t>;

// Only the targets are sorted, by Key. The other lists are compared as given, so a case must write
// basis and leftovers in ascending order and put the main monitor first in order.
ScreenFitPlan fits(std::vector<Target> targets, Ids basis, Ids order, Skipped skipped = {},
                   Ids leftovers = {}) {
  return {.key = ScreenFitPolicy::Key(std::move(targets)),
          .nothing = std::nullopt,
          .basis = std::move(basis),
          .skipped = std::move(skipped),
          .leftovers = std::move(leftovers),
          .order = std::move(order)};
}

// A plan has either targets or one reason for having none, so key and nothing exclude each other
// and order is empty here.
ScreenFitPlan fitsNothing(Nothing nothing, Ids basis, Skipped skipped = {}, Ids leftovers = {}) {
  return {.key = std::nullopt,
          .nothing = nothing,
          .basis = std::move(basis),
          .skipped = std::move(skipped),
          .leftovers = std::move(leftovers),
          .order = {}};
}

// 1080 * 852 / 393 = 2341.4, and the nearest even number is 2342.
constexpr Size kOnFullHD{2342, 1080};

struct MakeCase {
  const char* name;
  std::vector<Screen> screens;
  // Spent in the plan's order, so the main monitor is served first and the others by ascending id.
  std::int64_t limit;
  // Asks for one monitor alone. If the user mirrors it or it is not there, the main monitor is
  // taken instead, and if that is mirrored too, the lowest id that is not.
  std::optional<std::uint32_t> only;
  ScreenFitPlan expected;
};

void PrintTo(const MakeCase& c, std::ostream* out) { *out << c.name; }

class ScreenFitPlanMake : public testing::TestWithParam<MakeCase> {};

TEST_P(ScreenFitPlanMake, ChoosesTheMonitorsToFit) {
  const auto& c = GetParam();
  EXPECT_EQ(ScreenFitPlan::make(kPhone, c.screens, c.limit, c.only), c.expected);
}

// FiveMonitorsOverALimitOf4 shows the two orders: main monitor 9 comes first, then 1, 2 and 4,
// which uses up the limit and skips 7, while key and basis stay ascending. For a plan without
// targets, mirrored beats shapesMatch as the reason; notMain and overLimit appear only in skipped,
// so a limit of 0 still yields shapesMatch. A 0x0 screen also counts as shapesMatch, because the
// size rule gives no size for it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenFitPlanMake,
    testing::Values(
        MakeCase{"OneMonitor", {mainMonitor(1)}, 4, std::nullopt, fits({{1, kOnFullHD}}, {1}, {1})},
        MakeCase{"OnlyMirroredCandidates",
                 {userMirrored(2), userMirrored(1, true)},
                 4,
                 std::nullopt,
                 fitsNothing(Nothing::mirrored, {1, 2},
                             {{1, Nothing::mirrored}, {2, Nothing::mirrored}})},
        MakeCase{"MirroredBeatsShapesAsTheReason",
                 {mainMonitor(1, kPhoneShaped), userMirrored(2)},
                 4,
                 std::nullopt,
                 fitsNothing(Nothing::mirrored, {1, 2},
                             {{1, Nothing::shapesMatch}, {2, Nothing::mirrored}})},
        MakeCase{"ShapesMatchEverywhere",
                 {mainMonitor(1, kPhoneShaped), physical(2, {0, 0})},
                 4,
                 std::nullopt,
                 fitsNothing(Nothing::shapesMatch, {1, 2},
                             {{1, Nothing::shapesMatch}, {2, Nothing::shapesMatch}})},
        MakeCase{"OnlyOneOfTwo",
                 {mainMonitor(1), physical(2, kFullHD)},
                 4,
                 2,
                 fits({{2, kOnFullHD}}, {1, 2}, {2}, {{1, Nothing::notMain}})},
        MakeCase{"OnlyUserMirroredGoesToTheMainMonitor",
                 {userMirrored(3), physical(2, kFullHD), mainMonitor(4)},
                 4,
                 3,
                 fits({{4, kOnFullHD}}, {2, 3, 4}, {4},
                      {{2, Nothing::notMain}, {3, Nothing::mirrored}})},
        MakeCase{"OnlyUserMirroredMainGoesToTheLowestOther",
                 {userMirrored(3, true), physical(5, kFullHD), physical(4, kFullHD)},
                 4,
                 3,
                 fits({{4, kOnFullHD}}, {3, 4, 5}, {4},
                      {{3, Nothing::mirrored}, {5, Nothing::notMain}})},
        MakeCase{"OnlyUnknownGoesToTheMainMonitor",
                 {physical(2, kFullHD), mainMonitor(4)},
                 4,
                 9,
                 fits({{4, kOnFullHD}}, {2, 4}, {4}, {{2, Nothing::notMain}})},
        MakeCase{"OnlyWhenAllAreMirrored",
                 {userMirrored(1, true), userMirrored(2)},
                 4,
                 2,
                 fitsNothing(Nothing::mirrored, {1, 2},
                             {{1, Nothing::mirrored}, {2, Nothing::mirrored}})},
        MakeCase{"NotMainIsNeverThePlansReason",
                 {mainMonitor(1), physical(2, kPhoneShaped)},
                 4,
                 2,
                 fitsNothing(Nothing::shapesMatch, {1, 2},
                             {{1, Nothing::notMain}, {2, Nothing::shapesMatch}})},
        MakeCase{"FiveMonitorsOverALimitOf4",
                 {physical(7, kFullHD), physical(2, kFullHD), mainMonitor(9),
                  physical(4, {1512, 982}), physical(1, kFullHD)},
                 4,
                 std::nullopt,
                 fits({{1, kOnFullHD}, {2, kOnFullHD}, {4, {2128, 982}}, {9, kOnFullHD}},
                      {1, 2, 4, 7, 9}, {9, 1, 2, 4}, {{7, Nothing::overLimit}})},
        MakeCase{"OverLimitIsNeverThePlansReason",
                 {mainMonitor(1)},
                 0,
                 std::nullopt,
                 fitsNothing(Nothing::shapesMatch, {1}, {{1, Nothing::overLimit}})},
        MakeCase{
            "OursAndLeftoversAreNoMonitors",
            {ofTheFit(5), leftover(8), mainMonitor(1), leftover(6), virtualScreen(7, true, true)},
            4,
            std::nullopt,
            fits({{1, kOnFullHD}}, {1}, {1}, {}, {6, 8})},
        MakeCase{"NoPhysicalMonitor",
                 {ofTheFit(5), leftover(8)},
                 4,
                 1,
                 fitsNothing(Nothing::noScreen, {}, {}, {8})},
        MakeCase{"NoScreenAtAll", {}, 4, std::nullopt, fitsNothing(Nothing::noScreen, {})}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(ScreenFitPlan, ReplanningAStandingFitGivesTheSamePlan) {
  const std::vector<Observed> before{monitor(2, kFullHD), monitor(1, {1512, 982}, 2)};
  const auto planned =
      ScreenFitPlan::make(kPhone, ScreenFitPlan::screens(before, {}, {}, 1), 4, std::nullopt);
  ASSERT_TRUE(planned.key);

  // Each monitor mirrors its virtual display, which now shows and is the main display.
  const std::vector<Observed> after{ourDisplay(10, {2128, 982}), ourDisplay(11, kOnFullHD),
                                    mirroring(monitor(2, kOnFullHD), 11),
                                    mirroring(monitor(1, {2128, 982}, 2), 10)};
  // The observed sizes are now the fitted ones, already shaped like the phone, and planning from
  // them would find nothing to fit. The two maps lead screens() back to the modes before the fit
  // and hand the main role from display 10 to monitor 1.
  const auto again = ScreenFitPlan::make(
      kPhone,
      ScreenFitPlan::screens(after, {{10, 1}, {11, 2}},
                             {{1, Mode{{1512, 982}, 2}}, {2, Mode{kFullHD, 1}}}, 10),
      4, std::nullopt);

  EXPECT_EQ(again, planned);
  EXPECT_FALSE(again.misses(*planned.key));
}

// One absent monitor is enough for a miss: the key names 1 and 2, and a plan that sees only 1
// misses it. An empty key names no monitor, so even a plan without screens does not miss it.
TEST(ScreenFitPlan, MissesAKeyWhoseMonitorIsGone) {
  const auto planned =
      ScreenFitPlan::make(kPhone, {mainMonitor(1), physical(2, kFullHD)}, 4, std::nullopt);
  ASSERT_TRUE(planned.key);
  const auto unplugged = ScreenFitPlan::make(kPhone, {mainMonitor(1)}, 4, std::nullopt);
  const auto nothingLeft = ScreenFitPlan::make(kPhone, {}, 4, std::nullopt);

  EXPECT_FALSE(planned.misses(*planned.key));
  EXPECT_TRUE(unplugged.misses(*planned.key));
  EXPECT_TRUE(nothingLeft.misses(*planned.key));
  EXPECT_FALSE(unplugged.misses(ScreenFitPolicy::Key{}));
  EXPECT_FALSE(nothingLeft.misses(ScreenFitPolicy::Key{}));
}

TEST(ScreenFitPlan, NothingTextsRoundTrip) {
  const std::vector<std::pair<Nothing, std::string_view>> texts{
      {Nothing::shapesMatch, "shape matches"},
      {Nothing::mirrored, "mirrored by the user"},
      {Nothing::overLimit, "over the limit"},
      {Nothing::noScreen, "no screen"},
      {Nothing::notMain, "not the main monitor"}};
  for (const auto& [nothing, text] : texts) {
    EXPECT_EQ(ScreenFitPlan::text(nothing), text);
    EXPECT_EQ(ScreenFitPlan::nothingFromText(text), nothing) << text;
  }
  // Parsing takes the exact text only; other case, a trailing space or the enumerator's name must
  // not match.
  for (const std::string_view other : {"", "shapesMatch", "Shape matches", "no screen ", "none"}) {
    EXPECT_EQ(ScreenFitPlan::nothingFromText(other), std::nullopt) << other;
  }
}

TEST(ScreenFitSize, PrintsWidthTimesHeight) {
  EXPECT_EQ((Size{1512, 982}).description(), "1512\u00D7982");
  // Five billion does not fit in 32 bits, so the sides have to stay 64-bit all the way into the
  // text.
  EXPECT_EQ((Size{5'000'000'000, 0}).description(), "5000000000\u00D70");
}

}  // namespace
}  // namespace orva
