/*
 * Checks how a screen fit is judged while its mirrors are set up one by one, over hand-made lists
 * of displays. step judges the pairs taken so far as ok, waiting or wrong. ready asks the same
 * before the next pair and also whether that pair can still be used: stale means the setup
 * changed, unsettled that a step taken does not hold. placed compares where the masters landed
 * with where they were asked to be. Faults come in a fixed order, which the expected lists rely
 * on.
 */
#include "displays/screen_fit_check.h"

#include <gtest/gtest.h>

#include "displays/screen_fit_printers.h"

namespace orva {
namespace {

using ScreenFitLayout::Rect;
using Observed = ScreenFitPlan::Observed;
using namespace ScreenFitCheck;

// Shared by all displays here, so that no verdict can come from a difference in mode.
constexpr ScreenFitPlan::Mode kMode{{1920, 1080}, 1};

// An id of 0 stands for mirroring nothing. A mirroring monitor is always in a mirror set; a test
// that needs a master among the monitors sets inMirrorSet itself.
Observed monitor(std::uint32_t id, std::uint32_t mirrors = 0) {
  return {.id = id, .mode = kMode, .mirrors = mirrors, .inMirrorSet = mirrors != 0};
}

// One of our virtual displays; `master` when a monitor mirrors it.
Observed virtualDisplay(std::uint32_t id, bool master = false) {
  // ourVendor is what tells it from a monitor. A master is in a mirror set although it mirrors
  // nothing itself.
  return {.id = id, .mode = kMode, .mirrors = 0, .inMirrorSet = master, .ourVendor = true};
}

// ---- Fault texts ----

TEST(ScreenFitCheckFault, TextsAsTheLogPrintsThem) {
  // misplaced takes the asked origin first and the actual one second, while the text prints them
  // the other way round. The largest id must print unsigned, not as -1. The second argument of
  // mainMoved does not show in the text.
  const std::pair<Fault, std::string> expected[] = {
      {Fault::notMirroring(1), "1 mirrors nothing"},
      {Fault::mirrorsAnother(1, 7, 5), "1 mirrors 7 (own 5)"},
      {Fault::stray(2, 5), "2 mirrors 5 (not its own)"},
      {Fault::virtualMirrors(5, 9), "virtual 5 mirrors 9"},
      {Fault::gone(4294967295u), "4294967295 gone"},
      {Fault::mainMoved(3, 0), "main is 3"},
      {Fault::misplaced(5, 0, 0, 2, 0), "virtual 5 at 2,0 (asked 0,0)"},
      {Fault::misplaced(6, -1920, 0, -1918, -3), "virtual 6 at -1918,-3 (asked -1920,0)"},
  };
  for (const auto& [fault, text] : expected) EXPECT_EQ(fault.description(), text);
}

TEST(ScreenFitCheckVerdict, WaitingMonitorsCountAsNotMirroring) {
  // faults gives one list for any verdict, so a caller need not treat waiting apart from wrong.
  EXPECT_EQ(Verdict::waiting({1, 2}).faults(),
            (std::vector<Fault>{Fault::notMirroring(1), Fault::notMirroring(2)}));
  EXPECT_EQ(Verdict::wrong({Fault::gone(3)}).faults(), std::vector<Fault>{Fault::gone(3)});
  EXPECT_TRUE(Verdict::ok().faults().empty());
}

// ---- Whether the steps taken hold ----

struct StepCase {
  const char* name;
  std::vector<Observed> observed;
  // Monitor to the virtual display it should mirror, for the steps already taken.
  Pairs pairs;
  // Our virtual displays. A monitor without a pair that mirrors one of these is a stray.
  Ids ours;
  // The display that is main when the step is judged.
  std::uint32_t main;
  Verdict expected;
};

// Found by GoogleTest through the namespace of StepCase, so a failure shows the case's name and
// not its raw bytes.
void PrintTo(const StepCase& c, std::ostream* out) { *out << c.name; }
std::string stepName(const testing::TestParamInfo<StepCase>& info) { return info.param.name; }

class ScreenFitCheckStep : public testing::TestWithParam<StepCase> {};

// Monitor 1 is fitted with virtual display 5 and must stay (behind) the main display.
TEST_P(ScreenFitCheckStep, Judges) {
  const auto& c = GetParam();
  // The last argument is the monitor that must stay main. It does so itself or through its master,
  // so both 1 and 5 pass as main once 1 mirrors 5.
  EXPECT_EQ(step(c.observed, c.pairs, c.ours, c.main, 1), c.expected);
}

const Pairs kOnePair{{1, 5}};

// Pair faults come first in ascending monitor order, then strays, then a moved main, and pairs
// still waiting go last. Waiting stands alone only when nothing else is wrong; beside another
// fault it becomes notMirroring in a wrong verdict. In PairFaultsThenOthersThenMain, 1 mirrors 7
// instead of 5, 2 mirrors 5 without being paired with it, and main is 3, neither 1 nor its master.
// In PairsInAscendingOrderWaitingLast, the fault of 2 precedes 1 because 1 is merely waiting.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenFitCheckStep,
    testing::Values(
        StepCase{"MirroringItsOwnWithTheVirtualMain",
                 {monitor(1, 5), virtualDisplay(5, true)},
                 kOnePair,
                 {5},
                 5,
                 Verdict::ok()},
        StepCase{"MirroringItsOwnWhileStillMain",
                 {monitor(1, 5), virtualDisplay(5, true)},
                 kOnePair,
                 {5},
                 1,
                 Verdict::ok()},
        StepCase{"NotMirroringYet",
                 {monitor(1), virtualDisplay(5)},
                 kOnePair,
                 {5},
                 5,
                 Verdict::waiting({1})},
        StepCase{"MirrorsAnother",
                 {monitor(1, 7), virtualDisplay(5), monitor(7)},
                 kOnePair,
                 {5},
                 5,
                 Verdict::wrong({Fault::mirrorsAnother(1, 7, 5)})},
        StepCase{"VirtualMirrorsComesBeforeTheWaiting",
                 {monitor(1),
                  {.id = 5, .mode = kMode, .mirrors = 9, .inMirrorSet = true, .ourVendor = true},
                  monitor(9)},
                 kOnePair,
                 {5},
                 5,
                 Verdict::wrong({Fault::virtualMirrors(5, 9), Fault::notMirroring(1)})},
        StepCase{"StrayMirrorOfOurs",
                 {monitor(1, 5), monitor(2, 5), virtualDisplay(5, true)},
                 kOnePair,
                 {5},
                 5,
                 Verdict::wrong({Fault::stray(2, 5)})},
        StepCase{"PairFaultsThenOthersThenMain",
                 {monitor(1, 7), monitor(2, 5), monitor(3), virtualDisplay(5, true), monitor(7)},
                 kOnePair,
                 {5},
                 3,
                 Verdict::wrong({Fault::mirrorsAnother(1, 7, 5), Fault::stray(2, 5),
                                 Fault::mainMoved(3, 0)})},
        StepCase{"MainMoved",
                 {monitor(1, 5), virtualDisplay(5, true), monitor(3)},
                 kOnePair,
                 {5},
                 3,
                 Verdict::wrong({Fault::mainMoved(3, 0)})},
        StepCase{
            "MonitorGone", {virtualDisplay(5)}, kOnePair, {5}, 5, Verdict::wrong({Fault::gone(1)})},
        StepCase{
            "VirtualDisplayGone", {monitor(1)}, kOnePair, {5}, 1, Verdict::wrong({Fault::gone(5)})},
        StepCase{"WithoutOursNoMirrorIsStray",
                 {monitor(1), monitor(2, 5), monitor(5)},
                 {},
                 {},
                 1,
                 Verdict::ok()},
        StepCase{"MirroringAMonitorOutsideTheFitIsNotStray",
                 {monitor(1, 5), monitor(2, 3), monitor(3), virtualDisplay(5, true)},
                 kOnePair,
                 {5},
                 5,
                 Verdict::ok()},
        StepCase{"PairsInAscendingOrderWaitingLast",
                 {monitor(1), monitor(2, 7), virtualDisplay(5), virtualDisplay(6), monitor(7)},
                 Pairs{{2, 6}, {1, 5}},
                 {5, 6},
                 5,
                 Verdict::wrong({Fault::mirrorsAnother(2, 7, 6), Fault::notMirroring(1)})},
        StepCase{"SecondMonitorStillWaiting",
                 {monitor(1, 5), monitor(2), virtualDisplay(5, true), virtualDisplay(6)},
                 Pairs{{1, 5}, {2, 6}},
                 {5, 6},
                 5,
                 Verdict::waiting({2})}),
    stepName);

// ---- Whether the next step may be taken ----

// Monitor 3 mirrors virtual display 7 already; monitor 2 is next, with virtual display 5.
class ScreenFitCheckReady : public testing::Test {
 protected:
  // Reads observed and real anew at each call, so a test changes them and asks again. The
  // arguments are the pairs taken, the next pair, our virtual displays, the monitors known before,
  // the main display and the monitor that must stay main.
  Ready check() const { return ready(observed, {{3, 7}}, {2, 5}, {5, 7}, real, 7, 3); }

  std::vector<Observed> observed{monitor(2), monitor(3, 7), virtualDisplay(5),
                                 virtualDisplay(7, true)};
  // The monitors the fit was planned for. Virtual displays do not belong in it.
  Ids real{2, 3};
};

TEST_F(ScreenFitCheckReady, ReadyWhenTheStepsHoldAndNothingChanged) {
  EXPECT_EQ(check(), Ready::readyToStep());
  observed.push_back(virtualDisplay(9));  // a leftover of ours is no monitor
  EXPECT_EQ(check(), Ready::readyToStep());
}

TEST_F(ScreenFitCheckReady, StaleWhenTheMonitorsChanged) {
  observed.push_back(monitor(4));
  // Observed but not in real counts as added, in real but not observed as removed. The escape is a
  // true minus sign, not a hyphen.
  EXPECT_EQ(check(), Ready::stale("monitors changed: +[4] \u2212[]"));
  observed.push_back(monitor(6));
  real = {1, 2, 3};
  EXPECT_EQ(check(), Ready::stale("monitors changed: +[4, 6] \u2212[1]"));
}

TEST_F(ScreenFitCheckReady, StaleWhenTheNextPairIsGone) {
  // Taken out of both lists, so that they agree and the missing next monitor is what remains to
  // report.
  real = {3};
  std::erase_if(observed, [](const Observed& o) { return o.id == 2; });
  EXPECT_EQ(check(), Ready::stale("display 2 is gone"));

  real = {2, 3};
  // Without 5 the monitors are still 2 and 3, so this is no change of monitors.
  observed = {monitor(2), monitor(3, 7), virtualDisplay(7, true)};
  EXPECT_EQ(check(), Ready::stale("virtual display 5 is gone"));
}

TEST_F(ScreenFitCheckReady, UnsettledWhileAStepTakenDoesNotHold) {
  // Monitor 3 has dropped its mirroring of 7, the step already taken.
  observed[1] = monitor(3);
  EXPECT_EQ(check(), Ready::unsettled({Fault::notMirroring(3)}));
  // Being in a mirror set would by itself make the next pair stale, as the test below shows.
  observed[0] = monitor(2, 3);  // mirrored by the user too: the steps taken are judged first
  observed[1].inMirrorSet = true;
  EXPECT_EQ(check(), Ready::unsettled({Fault::notMirroring(3)}));
}

TEST_F(ScreenFitCheckReady, StaleWhenTheUserMirroredTheNextMonitor) {
  // mirrors stays 0 here: being mirrored by another is enough to rule the monitor out.
  observed[0].inMirrorSet = true;  // as the master of a set of the user's
  EXPECT_EQ(check(), Ready::stale("display 2 is mirrored now"));
  observed[0] = monitor(2, 4);
  observed.push_back(monitor(4));
  // Monitor 4 is now known, so that its arrival does not answer first.
  real = {2, 3, 4};
  EXPECT_EQ(check(), Ready::stale("display 2 is mirrored now"));
}

// ---- Whether the masters landed where asked ----

TEST(ScreenFitCheckPlaced, ComparesOriginsOfMastersOnly) {
  const std::map<std::uint32_t, Rect> asked{
      {1, {0, 0, 1512, 982}}, {5, {0, 0, 2128, 982}}, {6, {2128, 0, 2342, 1080}}};

  // The list of masters decides who is compared: 6 was asked for too but is not named, so it gives
  // no fault.
  EXPECT_EQ(placed(asked, {{5, {2, 0, 2128, 982}}}, {5}),
            std::vector<Fault>{Fault::misplaced(5, 0, 0, 2, 0)});
  EXPECT_TRUE(placed(asked, {{5, {0, 0, 1512, 982}}}, {5}).empty()) << "sizes are not compared";
  EXPECT_TRUE(placed(asked, {{1, {9, 9, 1512, 982}}}, {5}).empty()) << "1 is no master";
  // 5 has no actual frame and 7 was never asked for, so neither can be compared.
  EXPECT_TRUE(placed(asked, {{7, {1, 1, 10, 10}}}, {5, 7}).empty()) << "ids missing are skipped";
  // A difference of one point in y is already a fault. The masters are named as 6, 5 but the
  // faults come by ascending id.
  EXPECT_EQ(placed(asked, {{6, {2128, 1, 2342, 1080}}, {5, {0, -1, 2128, 982}}}, {6, 5}),
            (std::vector<Fault>{Fault::misplaced(5, 0, 0, 0, -1),
                                Fault::misplaced(6, 2128, 0, 2128, 1)}));
}

}  // namespace
}  // namespace orva
