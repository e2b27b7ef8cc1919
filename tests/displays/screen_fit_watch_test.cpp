/*
 * Checks two things: what is recorded about the screens when a fit is made, and how a later
 * reading of the displays is judged against that record. The first tests build the expectation
 * straight from a list of screens and pairs. The others start from a fixture whose reading matches
 * its expectation, disturb part of it and classify again. A verdict is either as made, changed
 * with the ids concerned, or not as made with a fault.
 */
#include "displays/screen_fit_watch.h"

#include <gtest/gtest.h>

#include "displays/screen_fit_expectation.h"
#include "displays/screen_fit_printers.h"

namespace orva {
namespace {

using Mode = ScreenFitPlan::Mode;
using Observed = ScreenFitPlan::Observed;
using Screen = ScreenFitPlan::Screen;
using ScreenFitCheck::Fault;
using ScreenFitWatch::Change;
using ScreenFitWatch::Verdict;

// ---- The expectation a made fit leaves ----

Screen monitor(std::uint32_t id, ScreenFit::Size points, std::int64_t scale, bool isMain = false) {
  Screen screen;
  screen.id = id;
  screen.isMain = isMain;
  screen.points = points;
  screen.scale = scale;
  return screen;
}

Screen real(std::uint32_t id, bool isMain = false) { return monitor(id, {1920, 1080}, 1, isMain); }

// One of ours: of the current fit, or a leftover of an earlier one.
Screen virtualScreen(std::uint32_t id, bool ofTheFit, bool isMain = false) {
  Screen screen;
  screen.id = id;
  screen.isMain = isMain;
  screen.ours = ofTheFit;
  screen.leftover = !ofTheFit;
  return screen;
}

TEST(ScreenFitExpectation, RecordsTheRealMonitorsAndThePairsMade) {
  const Screen laptop = monitor(1, {1512, 982}, 2, true);
  Screen mirroredPair = real(3);
  mirroredPair.mirrored = true;
  Screen twice = real(1);
  twice.points = {800, 600};
  const std::vector<Screen> screens{
      laptop, real(2), mirroredPair, twice, virtualScreen(5, true), virtualScreen(9, false)};

  const ScreenFitExpectation expected(screens, {{1, 5}});

  EXPECT_EQ(expected.monitors,
            (std::map<std::uint32_t, Mode>{
                {1, {{1512, 982}, 2}}, {2, {{1920, 1080}, 1}}, {3, {{1920, 1080}, 1}}}))
      << "the first listing of a display wins";
  EXPECT_EQ(expected.pairs, (std::map<std::uint32_t, std::uint32_t>{{1, 5}}));
  // Leftover 9 is in none of the recorded sets: it belongs to no pair of this fit.
  EXPECT_EQ(expected.ours, (std::set<std::uint32_t>{5}));
  EXPECT_EQ(expected.mirroredByUser, (std::set<std::uint32_t>{3}));
  EXPECT_EQ(expected.main, 1u);
}

TEST(ScreenFitExpectation, MainIsTheFirstFlaggedElseTheLowestRealElseNone) {
  // List order decides between two flagged screens: 3 comes before 2 and wins, though 2 is lower.
  // A flagged virtual screen does not count, so below the lower of 4 and 2 is taken.
  EXPECT_EQ(ScreenFitExpectation({real(4), real(3, true), real(2, true)}, {}).main, 3u);
  const Screen virtualMain = virtualScreen(1, true, true);
  EXPECT_EQ(ScreenFitExpectation({real(4), virtualMain, real(2)}, {}).main, 2u);
  EXPECT_EQ(ScreenFitExpectation({virtualMain, virtualScreen(9, false, true)}, {}).main, 0u);
  EXPECT_EQ(ScreenFitExpectation({}, {}).main, 0u);
}

// ---- Classifying the screens under a made fit ----

// Laptop 1 is fitted through virtual display 5 and shows its mode; monitor 2 sits beside it.
class ScreenFitWatchClassify : public testing::Test {
 protected:
  Verdict classify() const { return ScreenFitWatch::classify(observed, main, expected); }

  // The id must be listed, as the search result is dereferenced directly. The reference holds only
  // until a display is added to or erased from the reading.
  Observed& display(std::uint32_t id) {
    return *std::find_if(observed.begin(), observed.end(),
                         [&](const Observed& o) { return o.id == id; });
  }
  void unplug(std::uint32_t id) {
    std::erase_if(observed, [&](const Observed& o) { return o.id == id; });
  }

  static constexpr Mode kVirtualMode{{2128, 982}, 2};

  // Declared before the expectation, which is built from it: members are initialised in the order
  // they stand.
  std::vector<Screen> screens{monitor(1, {1512, 982}, 2, true), real(2), virtualScreen(5, true)};
  ScreenFitExpectation expected{screens, {{1, 5}}};
  std::vector<Observed> observed{
      {.id = 1, .mode = kVirtualMode, .mirrors = 5, .inMirrorSet = true},
      {.id = 2, .mode = Mode{{1920, 1080}, 1}},
      {.id = 5, .mode = kVirtualMode, .inMirrorSet = true, .ourVendor = true},
  };
  // The expectation has laptop 1 as main, yet 5 is right here: the laptop mirrors 5, so 5 stands
  // in for it.
  std::uint32_t main = 5;
};

// The laptop reports 2128×982 while 1512×982 was recorded; for a monitor in a pair that must not
// count as a mode change.
TEST_F(ScreenFitWatchClassify, AsMadeThoughTheFittedMonitorShowsAnotherMode) {
  EXPECT_EQ(classify(), Verdict::asMade());
}

TEST_F(ScreenFitWatchClassify, AMonitorUnpluggedIsRemoved) {
  unplug(2);
  EXPECT_EQ(classify(), Verdict::changed({.removed = {2}, .fittedGone = false}));
}

TEST_F(ScreenFitWatchClassify, TheFittedMonitorUnpluggedIsGone) {
  unplug(1);
  EXPECT_EQ(classify(), Verdict::changed({.removed = {1}, .fittedGone = true}));
}

TEST_F(ScreenFitWatchClassify, AMonitorPluggedInIsAdded) {
  observed.push_back({.id = 3, .mode = Mode{{1920, 1080}, 1}});
  EXPECT_EQ(classify(), Verdict::changed({.added = {3}}));
}

TEST_F(ScreenFitWatchClassify, ALeftoverVirtualDisplayIsNotAdded) {
  observed.push_back({.id = 9, .mode = kVirtualMode, .ourVendor = true});
  EXPECT_EQ(classify(), Verdict::asMade());
}

TEST_F(ScreenFitWatchClassify, AnotherResolutionOrScaleIsAModeChange) {
  display(2).mode = Mode{{2560, 1440}, 1};
  EXPECT_EQ(classify(), Verdict::changed({.modes = {2}}));
  // The points are back to the recorded ones, so the scale alone makes the difference.
  display(2).mode = Mode{{1920, 1080}, 2};
  EXPECT_EQ(classify(), Verdict::changed({.modes = {2}}));
  display(2).mode.reset();
  EXPECT_EQ(classify(), Verdict::asMade()) << "no mode reported, nothing to compare";
}

TEST_F(ScreenFitWatchClassify, MirroringByTheUserChangedEitherWay) {
  observed.push_back({.id = 3, .mode = Mode{{1920, 1080}, 1}, .inMirrorSet = true});
  display(2).mirrors = 3;
  display(2).inMirrorSet = true;
  // Monitor 3 goes into the expectation as well, or it would be reported as added. Being in a
  // mirror set itself, it is also listed as mirrored by the user, which leaves 2 as the only
  // difference.
  expected.monitors[3] = {{1920, 1080}, 1};
  expected.mirroredByUser = {3};
  EXPECT_EQ(classify(), Verdict::changed({.mirrored = {2}})) << "mirrored since the fit";

  expected.mirroredByUser = {2, 3};
  EXPECT_EQ(classify(), Verdict::asMade()) << "mirrored before and still";

  display(2).mirrors = 0;
  display(2).inMirrorSet = false;
  EXPECT_EQ(classify(), Verdict::changed({.mirrored = {2}})) << "no longer mirrored";
}

TEST_F(ScreenFitWatchClassify, TheFittedMonitorNotMirroringIsNotAsMade) {
  display(1).mirrors = 0;
  display(1).inMirrorSet = false;
  display(1).mode = Mode{{1512, 982}, 2};
  EXPECT_EQ(classify(), Verdict::notAsMade({Fault::notMirroring(1)}));
}

TEST_F(ScreenFitWatchClassify, AStrayMirrorOfOursIsTheFitsTroubleNotTheUsers) {
  // The source decides whose doing it is: mirroring 3 above was the user's change, mirroring 5 is
  // a fault because 5 belongs to the fit.
  display(2).mirrors = 5;
  display(2).inMirrorSet = true;
  EXPECT_EQ(classify(), Verdict::notAsMade({Fault::stray(2, 5)}));
}

TEST_F(ScreenFitWatchClassify, MainElsewhereIsNotAsMade) {
  main = 2;
  EXPECT_EQ(classify(), Verdict::notAsMade({Fault::mainMoved(2, 0)}));
}

}  // namespace
}  // namespace orva
