/*
 * Drives DisplayArranger against simulated display services, so reading, mirroring, mode changes
 * and waiting can be checked without real screens. The fixture starts with two monitors, and a
 * test adds a virtual display, mirrors or faults before it calls the arranger. Changes are judged
 * both by the simulator's record of completed and cancelled transactions and by the state read
 * back afterwards. The waiting tests move a manual clock in small steps, so the times they expect
 * are exact.
 */
#include "displays/display_arranger.h"

#include <gmock/gmock.h>

#include "displays/virtual_display.h"
#include "platform/dispatch/serial_queue.h"
#include "simulated_display_services.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Sim = test::SimulatedDisplayServices;
using Step = Sim::Step;
using Rect = ScreenFitLayout::Rect;
using Mode = DisplayServices::Mode;

// The IDs also stand as plain digits in expected texts, such as "2@1512,0 1@0,0" and "virtual
// display 7 has no frame", so renumbering one means editing those too.
constexpr std::uint32_t kBuiltIn = 1;
constexpr std::uint32_t kSide = 2;
constexpr std::uint32_t kVirtual = 7;

// A 1512×982-point built-in panel at 2× as the main display and a 1920×1080 monitor to its right.
class DisplayArrangerTest : public testing::Test {
 protected:
  // Neither monitor is given a main flag here; the tests expect the built-in one at 0,0 to be read
  // as the main display.
  void SetUp() override {
    services->addMonitor({.id = kBuiltIn,
                          .bounds = {0, 0, 1512, 982},
                          .modes = {builtInMode, Sim::mode(11, 1512, 982)},
                          .mode = builtInMode,
                          .serial = 77,
                          .uuid = "9F1C3A52-0000-4000-8000-000000000001"});
    // The current mode passes a rate of 0, unlike the listed one, so that reading this monitor
    // covers the fallback to 60 Hz.
    services->addMonitor({.id = kSide,
                          .bounds = {1512, 0, 1920, 1080},
                          .modes = {Sim::mode(20, 1920, 1080)},
                          .mode = Sim::mode(20, 1920, 1080, 0)});
  }
  // Settles while the members are still alive, because queued work may refer to them.
  void TearDown() override { clock->settle(); }

  // Our virtual display of 1300×600 points, parked right of everything.
  void addVirtual() {
    // 3432 is 1512 + 1920, the side monitor's right edge. The frame is 1300×600 while the current
    // mode has 2600×1200 points, so a test can tell whether a size was taken from the frame or
    // from the mode.
    services->addMonitor({.id = kVirtual,
                          .bounds = {3432, 0, 1300, 600},
                          .modes = {virtualHalf, virtualFull},
                          .mode = virtualFull,
                          .vendor = VirtualDisplay::kVendorID,
                          .model = 1,
                          .serial = 3,
                          .uuid = "5E290001-0000-4000-8000-000000000003"});
  }

  // Members are built in this order: the queue takes the clock, the services take the queue and
  // the arranger takes the services, so each must stay below what it is made from.
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.test", SerialQueue::QoS::utility, clock);
  std::shared_ptr<Sim> services = std::make_shared<Sim>(queue);
  DisplayArranger arranger{services};
  // A hiDPI mode has two pixels per point, so these 1512 points read back as 3024 pixels and scale
  // 2.
  const Mode builtInMode = Sim::hiDPIMode(10, 1512, 982, 120);
  const Mode virtualFull = Sim::mode(70, 2600, 1200);
  const Mode virtualHalf = Sim::hiDPIMode(71, 1300, 600);
};

TEST_F(DisplayArrangerTest, ReadsEveryOnlineDisplayWithItsModeAsScreenFitRemembersIt) {
  EXPECT_THAT(arranger.onlineDisplays(), ElementsAre(kBuiltIn, kSide));
  const auto screens = arranger.screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0],
            (DisplayArranger::ScreenState{kBuiltIn,
                                          {0, 0, 1512, 982},
                                          true,
                                          DisplayArranger::Original{{1512, 982}, 2, 120},
                                          0,
                                          false,
                                          0x10AC,
                                          77}));
  EXPECT_FALSE(screens[1].isMain);
  EXPECT_EQ(screens[1].original, (DisplayArranger::Original{{1920, 1080}, 1, 60}))
      << "a mode that gives no rate counts as 60 Hz";
  // The lookup of a single display must agree with the full list, and an ID that no display has
  // gives nothing instead of a default.
  EXPECT_EQ(arranger.original(kSide), screens[1].original);
  EXPECT_EQ(arranger.original(99), std::nullopt);
}

struct ScaleCase {
  const char* name;
  std::int64_t points;
  std::int64_t pixels;
  std::int64_t scale;
};

class OriginalScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(OriginalScale, IsPixelsPerPointRoundedHalfAwayAndAtLeastOne) {
  // Both heights are 100, so a scale of 2 in the table can come from the widths alone.
  const Mode mode{1, GetParam().points, 100, GetParam().pixels, 100, 60};
  EXPECT_EQ(DisplayArranger::Original::of(mode).scale, GetParam().scale);
}

// 1500 / 1000 = 1.5 rounds up to 2 and 1.499 down to 1. 400 / 1000 = 0.4 would round to 0, which
// is no usable scale, so it is raised to 1.
INSTANTIATE_TEST_SUITE_P(Modes, OriginalScale,
                         testing::Values(ScaleCase{"Same", 1920, 1920, 1},
                                         ScaleCase{"OneAndAHalf", 1000, 1500, 2},
                                         ScaleCase{"JustBelowHalf", 1000, 1499, 1},
                                         ScaleCase{"Double", 1512, 3024, 2},
                                         ScaleCase{"FewerPixelsThanPoints", 1000, 400, 1}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DisplayArrangerTest, ADisplayWithoutAUsableModeHasNoOriginal) {
  services->addMonitor({.id = 3, .bounds = {0, 982, 800, 600}});
  // Dividing pixels by 0 points gives no scale, so this mode counts as unusable and is treated
  // like the missing mode of display 3.
  services->addMonitor({.id = 4, .bounds = {800, 982, 0, 0}, .mode = Mode{40, 0, 600, 0, 600, 60}});
  const auto screens = arranger.screens();
  ASSERT_EQ(screens.size(), 4u);
  EXPECT_EQ(screens[2].original, std::nullopt);
  EXPECT_EQ(screens[3].original, std::nullopt);
}

TEST_F(DisplayArrangerTest, FramesAreWholePointsTowardZero) {
  // Rounding down would give -1 for -0.5 here, and -2 and -11 for the negative origin below;
  // cutting the fraction off gives 0, -1 and -10.
  EXPECT_EQ(DisplayArranger::rect({-0.5, 10.9, 1511.99, 982.5}), (Rect{0, 10, 1511, 982}));
  EXPECT_EQ(DisplayArranger::rect({-1.5, -10.9, 100, 100}), (Rect{-1, -10, 100, 100}));
  // Frames keep the order in which the IDs are asked for, here 2 before 1.
  EXPECT_EQ(arranger.frames({kSide, kBuiltIn}), "2@1512,0 1@0,0");
  EXPECT_EQ(arranger.frames({}), "");
}

TEST_F(DisplayArrangerTest, LayoutScreensLeaveOutMirrorsEmptyFramesAndTheExcludedAndMoveNothing) {
  // Each added display meets one reason to be left out: 3 has an empty frame, 4 mirrors the
  // built-in panel, and 7 is passed in as excluded.
  services->addMonitor({.id = 3, .bounds = {0, 982, 0, 0}});
  services->addMonitor(
      {.id = 4, .bounds = {0, 0, 1512, 982}, .mirrors = kBuiltIn, .inMirrorSet = true});
  addVirtual();
  const auto screens = arranger.layoutScreens({kVirtual});
  EXPECT_EQ(screens,
            (std::vector<ScreenFitLayout::Screen>{{kBuiltIn, {0, 0, 1512, 982}, {1512, 982}},
                                                  {kSide, {1512, 0, 1920, 1080}, {1920, 1080}}}));
  EXPECT_THAT(services->completedTransactions(), IsEmpty());
}

TEST_F(DisplayArrangerTest, MirrorsTheMonitorOntoTheVirtualDisplayAndMovesTheOthersInOneGo) {
  addVirtual();
  const auto result = arranger.mirror({kBuiltIn, kVirtual},
                                      {{kVirtual, {0, 0, 1300, 600}},
                                       {kBuiltIn, {0, 0, 1300, 600}},
                                       {kSide, {1300, 0, 1920, 1080}}},
                                      virtualHalf);
  // The built-in panel has a frame in the map but gets no origin step, since it now shows the
  // virtual display; the result lists it as left in place.
  EXPECT_EQ(result, DisplayArranger::MirrorResult{DisplayArranger::Mirrored{{kBuiltIn}}});
  // One transaction holds every step: the mode, then the mirror, then the origins, with the
  // virtual display's ahead of the side monitor's although 7 sorts after 2. A step's third number
  // is the mode's ID, the display to mirror or 0 for an origin; the last two are x and y.
  EXPECT_THAT(services->completedTransactions(),
              ElementsAre(ElementsAre(Step{Step::Kind::mode, kVirtual, 71, 0, 0},
                                      Step{Step::Kind::mirror, kBuiltIn, kVirtual, 0, 0},
                                      Step{Step::Kind::origin, kVirtual, 0, 0, 0},
                                      Step{Step::Kind::origin, kSide, 0, 1300, 0})));
  const auto screens = arranger.screens();
  EXPECT_EQ(screens[0].mirrors, kVirtual);
  EXPECT_EQ(arranger.frames({kVirtual, kSide}), "7@0,0 2@1300,0");
}

TEST_F(DisplayArrangerTest,
       LeavesThePhysicalAGoneAndAMirroringDisplayWhereTheyWereInAscendingOrder) {
  addVirtual();
  services->addMonitor(
      {.id = 5, .bounds = {1512, 0, 1920, 1080}, .mirrors = kSide, .inMirrorSet = true});
  const auto result = arranger.mirror({kSide, kVirtual},
                                      {{9, {0, 982, 10, 10}},
                                       {5, {0, 0, 1, 1}},
                                       {kSide, {1512, 0, 2600, 1200}},
                                       {kVirtual, {1512, 0, 2600, 1200}},
                                       {kBuiltIn, {0, 100, 1512, 982}}},
                                      std::nullopt);
  // Display 2 is the physical one, 5 mirrors it and 9 was never added, so their frames are passed
  // over and their IDs returned. Displays 7 and 1 are the ones that move.
  const DisplayArranger::Mirrored left{{kSide, 5, 9}};
  EXPECT_EQ(result, DisplayArranger::MirrorResult{left});
  EXPECT_THAT(services->completedTransactions(),
              ElementsAre(ElementsAre(Step{Step::Kind::mirror, kSide, kVirtual, 0, 0},
                                      Step{Step::Kind::origin, kVirtual, 0, 1512, 0},
                                      Step{Step::Kind::origin, kBuiltIn, 0, 0, 100})))
      << "no mode step without a mode";
}

struct NotTriedCase {
  const char* name;
  std::uint32_t physical;
  std::uint32_t virtualID;
  // Puts the side monitor into a mirror set with display 5 as its mirror before the call.
  bool mirroredAlready;
  bool withVirtualFrame;
  const char* why;
};

class MirrorNotTried : public DisplayArrangerTest,
                       public testing::WithParamInterface<NotTriedCase> {};

TEST_P(MirrorNotTried, SaysWhyAndBeginsNothing) {
  addVirtual();
  if (GetParam().mirroredAlready) {
    services->addMonitor(
        {.id = 5, .bounds = {1512, 0, 1920, 1080}, .mirrors = kSide, .inMirrorSet = true});
    // The side monitor is added anew to carry the mirror-set flag. It names no display that it
    // mirrors, whereas display 5 does, so the two mirrored cases cover both signs that a display
    // is already taken.
    services->removeMonitor(kSide);
    services->addMonitor({.id = kSide, .bounds = {1512, 0, 1920, 1080}, .inMirrorSet = true});
  }
  std::map<std::uint32_t, Rect> origins = {{kBuiltIn, {0, 0, 1512, 982}},
                                           {kSide, {1512, 0, 1920, 1080}}};
  // The frame is stored under the case's own virtual ID. VirtualGone therefore has a frame for 43,
  // and the missing display is what stops it.
  if (GetParam().withVirtualFrame) origins[GetParam().virtualID] = {0, 0, 1300, 600};
  const auto result =
      arranger.mirror({GetParam().physical, GetParam().virtualID}, origins, virtualHalf);
  EXPECT_EQ(result, DisplayArranger::MirrorResult{DisplayArranger::NotTried{GetParam().why}});
  EXPECT_THAT(services->completedTransactions(), IsEmpty());
  // A transaction that was begun and then dropped would count as cancelled, so 0 shows that the
  // checks run before one is begun.
  EXPECT_EQ(services->cancelledTransactions(), 0);
}

INSTANTIATE_TEST_SUITE_P(Checks, MirrorNotTried,
                         testing::Values(NotTriedCase{"PhysicalGone", 42, kVirtual, false, true,
                                                      "display 42 is gone"},
                                         NotTriedCase{"VirtualGone", kSide, 43, false, true,
                                                      "virtual display 43 is gone"},
                                         NotTriedCase{"PhysicalInAMirrorSet", kSide, kVirtual, true,
                                                      true, "display 2 is mirrored now"},
                                         NotTriedCase{"PhysicalMirrorsAnother", 5, kVirtual, true,
                                                      true, "display 5 is mirrored now"},
                                         NotTriedCase{"NoVirtualFrame", kSide, kVirtual, false,
                                                      false, "virtual display 7 has no frame"}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DisplayArrangerTest, ARefusedMirrorCancelsTheModeWithIt) {
  addVirtual();
  services->setFaults({.refuseMirror = 1004});
  const auto result =
      arranger.mirror({kBuiltIn, kVirtual},
                      {{kVirtual, {0, 0, 1300, 600}}, {kBuiltIn, {0, 0, 1300, 600}}}, virtualHalf);
  ASSERT_TRUE(std::holds_alternative<DisplayArranger::Refused>(result));
  EXPECT_EQ(std::get<DisplayArranger::Refused>(result).failure.code, 1004);
  EXPECT_THAT(services->completedTransactions(), IsEmpty());
  EXPECT_EQ(services->cancelledTransactions(), 1);
  // The mode step had gone in before the mirror was refused. Had it taken effect, the virtual
  // display, last in the list, would read 1300×600 at scale 2; the old values show that the steps
  // stand or fall together.
  const DisplayArranger::Original unchanged{{2600, 1200}, 1, 60};
  EXPECT_EQ(arranger.screens().back().original, unchanged);
}

struct RefusalCase {
  const char* name;
  Sim::Faults faults;
  int code;
};

class MirrorRefused : public DisplayArrangerTest,
                      public testing::WithParamInterface<RefusalCase> {};

// Whether the refusal comes at the beginning or on completion, the code reaches the caller as it
// was given, 1001 or 1010, and the built-in panel still mirrors nothing.
TEST_P(MirrorRefused, GivesTheSystemsErrorUnchanged) {
  addVirtual();
  services->setFaults(GetParam().faults);
  const auto result =
      arranger.mirror({kBuiltIn, kVirtual}, {{kVirtual, {0, 0, 1300, 600}}}, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<DisplayArranger::Refused>(result));
  EXPECT_EQ(std::get<DisplayArranger::Refused>(result).failure.code, GetParam().code);
  EXPECT_EQ(arranger.screens()[0].mirrors, 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, MirrorRefused,
                         testing::Values(RefusalCase{"Begin", {.refuseBegin = 1001}, 1001},
                                         RefusalCase{"Complete", {.refuseComplete = 1010}, 1010}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(DisplayArrangerTest, SetsAModeInATransactionOfItsOwn) {
  addVirtual();
  // An empty result means success; a refusal comes back as the failure itself.
  EXPECT_EQ(arranger.setMode(kVirtual, virtualHalf), std::nullopt);
  EXPECT_EQ(arranger.original(kVirtual), (DisplayArranger::Original{{1300, 600}, 2, 60}));

  services->setFaults({.refuseMode = 1003});
  const auto refused = arranger.setMode(kVirtual, virtualFull);
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->code, 1003);
  EXPECT_EQ(services->cancelledTransactions(), 1);
  // The one completed transaction is the earlier successful change; the refused one adds to the
  // cancelled count instead.
  EXPECT_EQ(services->completedTransactions().size(), 1u);

  services->setFaults({.refuseBegin = 1001});
  EXPECT_EQ(arranger.setMode(kVirtual, virtualFull)->code, 1001);
}

TEST_F(DisplayArrangerTest, PrefersTwiceThePixelsForAPointSizeThenAnyModeOfIt) {
  services->addMonitor({.id = 3,
                        .bounds = {0, 982, 1300, 600},
                        .modes = {Sim::mode(30, 1300, 600), Sim::mode(31, 1920, 1080),
                                  Sim::hiDPIMode(32, 1300, 600), Sim::mode(33, 800, 600)}});
  // 1300×600 is offered as mode 30 with single pixels and as mode 32 with double; 32 wins although
  // it is listed later. 800×600 has no double version, so plain mode 33 is taken.
  EXPECT_EQ(arranger.hiDPIMode(3, {1300, 600})->id, 32u);
  EXPECT_EQ(arranger.hiDPIMode(3, {800, 600})->id, 33u);
  // No nearby size is substituted: a size that is not offered gives nothing, and so does an
  // unknown display.
  EXPECT_EQ(arranger.hiDPIMode(3, {1024, 768}), std::nullopt);
  EXPECT_EQ(arranger.hiDPIMode(99, {1300, 600}), std::nullopt);
}

TEST_F(DisplayArrangerTest, DescribesAModeOrItsAbsence) {
  EXPECT_EQ(DisplayArranger::describe(std::nullopt), "none");
  // The size is in points, followed by the pixel width alone, 2 × 1512 = 3024, and the mode's ID.
  EXPECT_EQ(DisplayArranger::describe(builtInMode), "1512\u00D7982 (3024 px, id 10)");
}

TEST_F(DisplayArrangerTest, DumpsEveryDisplayOnOneLine) {
  addVirtual();
  services->addMonitor({.id = 5,
                        .bounds = {1512, 0, 1920, 1080},
                        .mirrors = kSide,
                        .inMirrorSet = true,
                        .uuid = "ABCDEF0123"});
  services->addMonitor({.id = 6, .bounds = {0, 982, 640, 480}, .inMirrorSet = true});
  // Displays appear in the order they were added, so 7 precedes 5. The star marks the main display
  // and "@" the scale, left out for 5 and 6, which have no mode. The virtual display shows model,
  // serial and its full UUID, where others show the first eight characters. "m2" means mirroring
  // display 2, and "set" means belonging to a mirror set without naming a source.
  EXPECT_EQ(arranger.describeAll(),
            "1* 0,0 1512\u00D7982@2 9F1C3A52 \u00B7 "
            "2 1512,0 1920\u00D71080@1 \u00B7 "
            "7v 3432,0 1300\u00D7600@1 p1 s3 5E290001-0000-4000-8000-000000000003 \u00B7 "
            "5 1512,0 1920\u00D71080 m2 ABCDEF01 \u00B7 "
            "6 0,982 640\u00D7480 set");
}

TEST_F(DisplayArrangerTest, CountsWindowsOnTheDisplayUnderTheirCentre) {
  // This mirror covers the same points as the built-in panel, so a window there must be counted
  // for display 1 and not for 5 as well.
  services->addMonitor(
      {.id = 5, .bounds = {0, 0, 1512, 982}, .mirrors = kBuiltIn, .inMirrorSet = true});
  // The first and third windows are centred at 300,250 and 1100,600, both on the built-in panel.
  // The second starts on that panel too but counts for the side monitor. Windows on another layer
  // or without bounds are passed over.
  services->setWindows(std::vector<DisplayServices::Window>{
      {0, DisplayServices::Bounds{100, 100, 400, 300}},
      {0, DisplayServices::Bounds{1400, 0, 400, 100}},  // centre 1600,50: the side monitor
      {0, DisplayServices::Bounds{1000, 500, 200, 200}},
      {20, DisplayServices::Bounds{0, 0, 1512, 40}},  // a panel's layer
      {0, std::nullopt},
      {0, DisplayServices::Bounds{-900, -900, 100, 100}}});  // centred on no display
  EXPECT_EQ(arranger.windowCensus(),
            (std::map<std::uint32_t, std::int64_t>{{kBuiltIn, 2}, {kSide, 1}}));
  // When the system gives no window list at all, the census is empty rather than an error.
  services->setWindows(std::nullopt);
  EXPECT_THAT(arranger.windowCensus(), IsEmpty());
}

class WaitingUntilOnline : public DisplayArrangerTest {
 protected:
  // The answer and when it came, from the start of the wait.
  struct Answer {
    bool online = false;
    Duration after{};
  };

  // Returns nothing if no answer came within the patience. That must be longer than polls × 50 ms,
  // as 5 s is for 60 polls (3 s), because the callback writes into a local variable of this
  // function.
  std::optional<Answer> wait(std::uint32_t id, int polls, Duration patience) {
    std::optional<Answer> answer;
    const Uptime start = clock->uptime();
    arranger.waitUntilOnline(id, polls, queue, [&, start](bool online) {
      answer = Answer{online, clock->uptime() - start};
    });
    // Lets a look at 0 ms answer before any time passes. The 10 ms steps that follow are finer
    // than the 50 ms between looks, so the measured time is that of the look itself.
    clock->settle();
    for (Duration passed{}; !answer && passed < patience; passed += 10ms) {
      clock->advance(10ms);
      clock->settle();
    }
    return answer;
  }

  std::uint32_t createSlowly(Sim::Faults faults) {
    // The faults must be in place before the display is created, since they decide when, or
    // whether, it comes online.
    services->setFaults(faults);
    return *services->createVirtual(
        VirtualDisplay::descriptorOf({"ORVA", 2342, 1080, 60, false, 540, 250, 1, 1}), queue, {});
  }
};

TEST_F(WaitingUntilOnline, AnswersAtTheFirstLookThatFindsTheDisplay) {
  const auto answer = wait(kSide, 60, 5s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->online);
  EXPECT_EQ(answer->after, 0ms);

  // The display appears at 120 ms, between two looks, so the answer waits for the next one.
  const auto id = createSlowly({.slow = 120ms});
  const auto late = wait(id, 60, 5s);
  ASSERT_TRUE(late.has_value());
  EXPECT_TRUE(late->online);
  EXPECT_EQ(late->after, 150ms) << "looks at 0, 50, 100 and 150 ms";
}

TEST_F(WaitingUntilOnline, GivesUpAfterTheLastPause) {
  const auto id = createSlowly({.neverOnline = true});
  const auto answer = wait(id, 60, 10s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->online);
  // 60 polls with a pause of 50 ms each make 3000 ms; the pause after the last poll counts too, or
  // it would be 2950 ms.
  EXPECT_EQ(answer->after, 3s);
}

TEST_F(WaitingUntilOnline, NeverFindsDisplayZero) {
  const auto answer = wait(0, 3, 5s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->online);
  // ID 0 gets no shortcut: the wait runs its full 3 × 50 ms before it answers.
  EXPECT_EQ(answer->after, 150ms);
}

TEST_F(WaitingUntilOnline, WithNoPollsAnswersAtOnceWithoutALook) {
  const int reads = services->layoutReads();
  // The side monitor is online, yet the answer is false: zero polls means nothing was checked, and
  // the unchanged read count confirms it.
  const auto answer = wait(kSide, 0, 1s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->online);
  EXPECT_EQ(answer->after, 0ms);
  EXPECT_EQ(services->layoutReads(), reads);
}

TEST_F(WaitingUntilOnline, NeedsAFrame) {
  // The display is attached but its frame is empty, and being listed is not enough to count as
  // online.
  services->addMonitor({.id = 3, .bounds = {0, 982, 0, 0}});
  const auto answer = wait(3, 2, 1s);
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->online);
}

}  // namespace
}  // namespace orva
