#include "media/input_injector.h"

#include <gmock/gmock.h>

#include "fake_input_events.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Point = InputInjector::Point;
using Fake = test::FakeInputEvents;
using test::keyLine;
using test::letterDown;
using test::letterUp;

constexpr ModifierFlags kNone{};
constexpr ModifierFlags kShift{ModifierFlags::shift};
constexpr ModifierFlags kCommand{ModifierFlags::command};
constexpr ModifierFlags kOption{ModifierFlags::option};

// Mac key codes the tests press.
constexpr std::uint16_t kKeyA = 0, kKeyC = 8, kUpArrow = 126, kHome = 115;
constexpr std::uint16_t kCommandKey = 55, kRightCommandKey = 54, kShiftKey = 56;
constexpr std::uint16_t kRightOptionKey = 61, kFunctionKey = 63;

std::string keyDown(std::uint8_t keycode) { return keyLine(keycode, true); }
std::string keyUp(std::uint8_t keycode) { return keyLine(keycode, false); }

// An injector over recorded desktop input, with time that moves only when the test says.
class InputInjectorTest : public testing::Test {
 protected:
  InputInjectorTest() { events->take(); }

  void wait(Duration time) { clock->advance(time); }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  std::shared_ptr<Fake> events = std::make_shared<Fake>();
  InputInjector injector{events, clock};
};

struct PointCase {
  x11::ScreenRect bounds;
  float x, y;
  Point expected;
};

class PointMappingTest : public InputInjectorTest, public testing::WithParamInterface<PointCase> {};

TEST_P(PointMappingTest, MapsIntoTheStreamedDisplayAndKeepsTheFarEdgesInside) {
  injector.setDisplayBounds(GetParam().bounds);
  EXPECT_EQ(injector.point(GetParam().x, GetParam().y), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Displays, PointMappingTest,
    testing::Values(PointCase{{0, 0, 1920, 1080}, 1, 1, {1919, 1079}},
                    PointCase{{0, 0, 1920, 1080}, -0.5f, 0.5f, {0, 540}},
                    PointCase{{0, 0, 1920, 1080}, 2, -1, {1919, 0}},
                    PointCase{{0, 0, 1920, 1080}, 0.25f, 0.75f, {480, 810}},
                    // A second display to the right of the first and lower down.
                    PointCase{{1920, 200, 1280, 720}, 0, 0, {1920, 200}},
                    PointCase{{1920, 200, 1280, 720}, 0.5f, 0.5f, {2560, 560}},
                    PointCase{{1920, 200, 1280, 720}, 1, 1, {3199, 919}}));

TEST_F(InputInjectorTest, StartsOnTheWholeScreenWithThePointerWhereItIs) {
  EXPECT_EQ(injector.displayBounds(), (x11::ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(injector.currentLocation(), (Point{100, 100}));
}

TEST_F(InputInjectorTest, MovesToThePixelUnderThePoint) {
  injector.move({960.7, 540.2});
  EXPECT_THAT(events->take(), ElementsAre("move 960,540"));
  EXPECT_EQ(injector.currentLocation(), (Point{960.7, 540.2}));
}

TEST_F(InputInjectorTest, AMoveThatFailsLeavesTheLocation) {
  events->working = false;
  injector.move({500, 500});
  events->working = true;
  EXPECT_EQ(injector.currentLocation(), (Point{100, 100}));
}

TEST_F(InputInjectorTest, ClickingElsewhereMovesThereFirst) {
  injector.button(MouseButton::left, true, {300, 200}, kNone);
  injector.move({350, 220});
  injector.button(MouseButton::left, false, {350, 220}, kNone);
  EXPECT_THAT(events->take(),
              ElementsAre("move 300,200", "button 1 down", "move 350,220", "button 1 up"));
}

TEST_F(InputInjectorTest, PostsTheRightAndMiddleButtonsAsXButtonsThreeAndTwo) {
  injector.button(MouseButton::right, true, {100, 100}, kNone);
  injector.button(MouseButton::right, false, {100, 100}, kNone);
  injector.button(MouseButton::middle, true, {100, 100}, kNone);
  injector.button(MouseButton::middle, false, {100, 100}, kNone);
  EXPECT_THAT(events->take(),
              ElementsAre("button 3 down", "button 3 up", "button 2 down", "button 2 up"));
}

TEST_F(InputInjectorTest, CountsClicksThatFollowCloseAndQuickly) {
  const auto click = [&](MouseButton button, Point at) {
    injector.button(button, true, at, kNone);
    const int count = injector.clickCount();
    injector.button(button, false, at, kNone);
    wait(100ms);
    return count;
  };
  EXPECT_EQ(click(MouseButton::left, {100, 100}), 1);
  EXPECT_EQ(click(MouseButton::left, {105, 100}), 2);
  EXPECT_EQ(click(MouseButton::left, {103, 103}), 3);
  EXPECT_EQ(click(MouseButton::left, {111, 103}), 1) << "8 points away starts again";
  EXPECT_EQ(click(MouseButton::right, {111, 103}), 1) << "another button starts again";
  wait(500ms);
  EXPECT_EQ(click(MouseButton::right, {111, 103}), 1) << "too late starts again";
}

TEST_F(InputInjectorTest, AButtonUpForAButtonNotHeldPostsOnlyTheMove) {
  injector.button(MouseButton::right, false, {400, 300}, kNone);
  injector.button(MouseButton::right, false, {400, 300}, kNone);
  EXPECT_THAT(events->take(), ElementsAre("move 400,300"));
}

TEST_F(InputInjectorTest, AClickWithCommandHoldsControlJustAroundTheButton) {
  injector.button(MouseButton::left, true, {100, 100}, kCommand);
  injector.button(MouseButton::left, false, {100, 100}, kCommand);
  EXPECT_THAT(events->take(),
              ElementsAre(keyDown(Fake::kControlL), "button 1 down", keyUp(Fake::kControlL),
                          keyDown(Fake::kControlL), "button 1 up", keyUp(Fake::kControlL)));
}

TEST_F(InputInjectorTest, CommandCArrivesAsControlC) {
  injector.key(kKeyC, true, kCommand, false);
  injector.key(kKeyC, false, kCommand, false);
  EXPECT_THAT(events->take(),
              ElementsAre(keyDown(Fake::kControlL), letterDown('c'), keyUp(Fake::kControlL),
                          keyDown(Fake::kControlL), letterUp('c'), keyUp(Fake::kControlL)));
}

TEST_F(InputInjectorTest, AHeldModifierKeyNeedsNoExtraPress) {
  injector.key(kShiftKey, true, kShift, false);
  EXPECT_EQ(injector.heldModifiers(), kShift);
  injector.key(kKeyA, true, kShift, false);
  injector.key(kKeyA, false, kShift, false);
  injector.key(kShiftKey, false, kNone, false);
  EXPECT_EQ(injector.heldModifiers(), kNone);
  EXPECT_THAT(events->take(), ElementsAre(keyDown(Fake::kShiftL), letterDown('a'), letterUp('a'),
                                          keyUp(Fake::kShiftL)));
}

TEST_F(InputInjectorTest, TheRightCommandKeyHoldsControlForTheFlagsToo) {
  injector.key(kRightCommandKey, true, kCommand, false);
  injector.key(kKeyC, true, kCommand, false);
  EXPECT_THAT(events->take(), ElementsAre(keyDown(Fake::kControlR), letterDown('c')));
}

TEST_F(InputInjectorTest, ARightHandModifierFallsBackToTheLeftOneWhenTheMapHasNone) {
  // The map has no Alt_R.
  injector.key(kRightOptionKey, true, kOption, false);
  EXPECT_EQ(injector.heldModifiers(), kOption);
  EXPECT_THAT(events->take(), ElementsAre(keyDown(Fake::kAltL)));
}

TEST_F(InputInjectorTest, ModifierFlagsWithoutCounterpartPressNothing) {
  injector.key(kKeyA, true, ModifierFlags{ModifierFlags::capsLock | ModifierFlags::function},
               false);
  EXPECT_THAT(events->take(), ElementsAre(letterDown('a')));
}

TEST_F(InputInjectorTest, TheFnKeyIsHeldWithoutAnEvent) {
  injector.key(kFunctionKey, true, kNone, false);
  EXPECT_EQ(injector.heldModifiers(), ModifierFlags{ModifierFlags::function});
  EXPECT_THAT(events->take(), IsEmpty());
  injector.key(kFunctionKey, false, kNone, false);
  EXPECT_EQ(injector.heldModifiers(), kNone);
}

TEST_F(InputInjectorTest, ArrowAndNavigationKeysArePlainKeys) {
  injector.key(kUpArrow, true, kNone, false);
  injector.key(kHome, true, kNone, false);
  EXPECT_THAT(events->take(), ElementsAre(keyDown(Fake::kUp), keyDown(Fake::kHome)));
}

TEST_F(InputInjectorTest, TheServerRepeatsAHeldKeyAndThePhonesRepeatsAddNothing) {
  injector.key(kKeyA, true, kNone, false);
  injector.key(kKeyA, true, kNone, true);
  injector.key(kKeyA, false, kNone, false);
  EXPECT_THAT(events->take(), ElementsAre(letterDown('a'), letterUp('a')));
}

TEST_F(InputInjectorTest, ARepeatOfAKeyNotHeldPressesIt) {
  injector.key(kKeyA, true, kNone, true);
  injector.releaseAll();
  EXPECT_THAT(events->take(), ElementsAre(letterDown('a'), letterUp('a')));
}

TEST_F(InputInjectorTest, AKeyGoesUpWhereItWentDownThoughTheMapChanged) {
  injector.key(kKeyA, true, kNone, false);
  events->keyboard['a'] = {200, 0};
  injector.key(kKeyA, false, kNone, false);
  EXPECT_THAT(events->take(), ElementsAre(letterDown('a'), letterUp('a')));
}

TEST_F(InputInjectorTest, AKeyTheMapLacksIsSkippedAndNotRemembered) {
  events->keyboard.erase('a');
  injector.key(kKeyA, true, kNone, false);
  injector.releaseAll();
  EXPECT_THAT(events->take(), IsEmpty());
}

TEST_F(InputInjectorTest, AKeyThatFailsIsNotRememberedButItsModifierIs) {
  events->working = false;
  injector.key(kCommandKey, true, kCommand, false);
  injector.key(kKeyA, true, kNone, false);
  events->working = true;
  EXPECT_EQ(injector.heldModifiers(), kCommand);
  injector.releaseAll();
  EXPECT_THAT(events->take(), IsEmpty());
  EXPECT_EQ(injector.heldModifiers(), kNone);
}

TEST_F(InputInjectorTest, ReleaseAllLetsGoOfButtonsThenKeysThenModifiers) {
  injector.key(kCommandKey, true, kCommand, false);
  injector.button(MouseButton::left, true, {500, 400}, kCommand);
  injector.key(kKeyA, true, kCommand, false);
  events->take();

  injector.releaseAll();
  EXPECT_THAT(events->take(), ElementsAre("button 1 up", letterUp('a'), keyUp(Fake::kControlL)));
  EXPECT_EQ(injector.heldModifiers(), kNone);
  injector.releaseAll();
  EXPECT_THAT(events->take(), IsEmpty()) << "nothing is held any more";
}

TEST_F(InputInjectorTest, ReleaseAllCancelsAnOpenGesture) {
  injector.scroll(0, 5, ScrollPhase::began);
  events->take();
  injector.releaseAll();
  EXPECT_THAT(events->take(), ElementsAre("scroll 0,0 phase 8 momentum 0"));
}

TEST(InputInjectorLifeTest, LettingTheInjectorGoReleasesWhatItHolds) {
  auto events = std::make_shared<Fake>();
  {
    InputInjector injector(events, std::make_shared<test::ManualClock>());
    injector.button(MouseButton::left, true, {100, 100}, kNone);
    injector.key(kShiftKey, true, kShift, false);
    events->take();
  }
  EXPECT_THAT(events->take(), ElementsAre("button 1 up", keyUp(Fake::kShiftL)));
}

TEST_F(InputInjectorTest, CarriesFractionsOfAPixelToLaterScrolls) {
  injector.scroll(0, 0.4f, ScrollPhase::none);
  injector.scroll(0, 0.4f, ScrollPhase::none);
  EXPECT_THAT(events->take(), IsEmpty());
  injector.scroll(0, 0.4f, ScrollPhase::none);
  EXPECT_THAT(events->take(), ElementsAre("scroll 0,1 phase 0 momentum 0"));
  injector.scroll(0, 0.8f, ScrollPhase::none);
  EXPECT_THAT(events->take(), ElementsAre("scroll 0,1 phase 0 momentum 0")) << "0.2 were left over";
}

TEST_F(InputInjectorTest, EachAxisKeepsItsSign) {
  injector.scroll(-1.5f, 2.5f, ScrollPhase::none);
  injector.scroll(-0.6f, -0.3f, ScrollPhase::none);
  EXPECT_THAT(events->take(),
              ElementsAre("scroll -1,2 phase 0 momentum 0", "scroll -1,0 phase 0 momentum 0"));
}

TEST_F(InputInjectorTest, AGestureBeginsWithItsFirstWholePixelAndEnds) {
  injector.scroll(0, 0, ScrollPhase::mayBegin);
  injector.scroll(0, 0.5f, ScrollPhase::began);
  injector.scroll(0, 0.7f, ScrollPhase::changed);
  injector.scroll(3, 0, ScrollPhase::changed);
  injector.scroll(0, 0, ScrollPhase::ended);
  EXPECT_THAT(events->take(),
              ElementsAre("scroll 0,0 phase 128 momentum 0", "scroll 0,1 phase 1 momentum 0",
                          "scroll 3,0 phase 2 momentum 0", "scroll 0,0 phase 4 momentum 0"));
}

TEST_F(InputInjectorTest, AGestureEndedBeforeAWholePixelIsCancelled) {
  injector.scroll(0, 0.3f, ScrollPhase::began);
  injector.scroll(0, 0.3f, ScrollPhase::changed);
  injector.scroll(0, 0, ScrollPhase::ended);
  EXPECT_THAT(events->take(), ElementsAre("scroll 0,0 phase 8 momentum 0"));
}

TEST_F(InputInjectorTest, AnEndedGestureLeavesNoRemainderBehind) {
  injector.scroll(0, 1.9f, ScrollPhase::began);
  injector.scroll(0, 0, ScrollPhase::cancelled);
  injector.scroll(0, 0.5f, ScrollPhase::none);
  EXPECT_THAT(events->take(),
              ElementsAre("scroll 0,1 phase 1 momentum 0", "scroll 0,0 phase 8 momentum 0"));
}

TEST_F(InputInjectorTest, AnEndWithoutAnOpenGesturePostsNothing) {
  injector.scroll(0, 0, ScrollPhase::ended);
  injector.scroll(0, 0, ScrollPhase::cancelled);
  EXPECT_THAT(events->take(), IsEmpty());
}

TEST_F(InputInjectorTest, MomentumBeginsWithItsFirstWholePixelAndEnds) {
  injector.momentumScroll(0, 0.5, MomentumPhase::begin);
  injector.momentumScroll(0, 0.6, MomentumPhase::continues);
  injector.momentumScroll(0, 2.0, MomentumPhase::continues);
  injector.momentumScroll(0, 0.5, MomentumPhase::continues);
  injector.momentumScroll(0, 0, MomentumPhase::end);
  injector.momentumScroll(0, 0.9, MomentumPhase::begin);
  EXPECT_THAT(events->take(),
              ElementsAre("scroll 0,1 phase 0 momentum 1", "scroll 0,2 phase 0 momentum 2",
                          "scroll 0,0 phase 0 momentum 3"))
      << "the end dropped the 0.6 left over, and 0.9 is short of a pixel";
}

TEST_F(InputInjectorTest, ScrollsRefreshThePointerOnlyOnceThePhoneHasLeftItAlone) {
  injector.move({300, 300});
  events->pointerAt = x11::ScreenPoint{700, 700};
  injector.scroll(0, 5, ScrollPhase::none);
  EXPECT_EQ(injector.currentLocation(), (Point{300, 300})) << "the phone moved it just now";
  wait(300ms);
  injector.scroll(0, 5, ScrollPhase::none);
  EXPECT_EQ(injector.currentLocation(), (Point{700, 700}));
}

TEST_F(InputInjectorTest, AHeldButtonKeepsThePointerWhereThePhonePutIt) {
  injector.button(MouseButton::left, true, {300, 300}, kNone);
  events->pointerAt = x11::ScreenPoint{700, 700};
  wait(1s);
  EXPECT_EQ(injector.currentLocation(), (Point{300, 300}));
}

}  // namespace
}  // namespace orva
