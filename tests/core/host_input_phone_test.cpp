// The phone's input through the whole host: the test phone's messages cross the TLS connection,
// the session dispatches them to its injector and the X server hands the events to a client
// window, as it would to any application on the desktop.
#include <gmock/gmock.h>

#include <thread>

#include "input_from_phone.h"
#include "platform/x11/wheel_clicks.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::InputFromPhone;
using testing::ElementsAreArray;
using testing::IsEmpty;
using Recorder = InputFromPhone::Recorder;
using Kind = Recorder::Event::Kind;

constexpr ModifierFlags kNone{};
constexpr ModifierFlags kCommand{ModifierFlags::command};
constexpr ModifierFlags kShift{ModifierFlags::shift};
constexpr ModifierFlags kOption{ModifierFlags::option};
// Keys are numbered by position, not by character, and 0 is a real key (A), so a zero here never
// stands for "no key".
constexpr std::uint16_t kKeyA = 0, kKeyX = 7, kKeyC = 8;
constexpr std::uint16_t kCommandKey = 55, kShiftKey = 56, kOptionKey = 58;
// One wheel click's worth of pixels comes from the platform's own constant, so the scroll cases
// keep meaning whole clicks if that constant changes.
constexpr float kClick = x11::WheelClicks::kPixelsPerClick;

struct ClickCase {
  const char* name;
  MouseButton button;
  // Fractions of the screen's width and height. The expected points below work out to a 1280x720
  // screen: 0.25 of 1280 is 320 and 0.5 of 720 is 360.
  float x, y;
  ModifierFlags modifiers;
  // X numbers the buttons 1 left, 2 middle, 3 right, so the right button is 3 here.
  std::uint32_t xButton;
  x11::ScreenPoint expected;
  std::uint16_t state;  // the X modifiers the press carries
};

TEST_F(InputFromPhone, ClicksArriveWhereThePhoneTappedWithTheirButtonAndModifiers) {
  const ClickCase cases[] = {
      {"left", MouseButton::left, 0.25f, 0.5f, kNone, 1, {320, 360}, 0},
      {"right", MouseButton::right, 0.75f, 0.25f, kNone, 3, {960, 180}, 0},
      {"middle", MouseButton::middle, 0.5f, 0.75f, kNone, 2, {640, 540}, 0},
      {"shift-click",
       MouseButton::left,
       0.125f,
       0.125f,
       kShift,
       1,
       {160, 90},
       Recorder::kShiftMask},
      {"command-click",
       MouseButton::left,
       0.875f,
       0.875f,
       kCommand,
       1,
       {1120, 630},
       Recorder::kControlMask},
  };
  // Each case expects exactly one press and one release, which holds only because inputSoFar()
  // hands over what came since its previous call; all cases share one session and one window.
  for (const ClickCase& c : cases) {
    send(client::MouseButtonEvent{c.button, true, c.x, c.y, c.modifiers});
    send(client::MouseButtonEvent{c.button, false, c.x, c.y, c.modifiers});
    const auto events = inputSoFar();
    const auto presses = only(events, Kind::buttonPress);
    const auto releases = only(events, Kind::buttonRelease);
    // ASSERT rather than EXPECT, since the lines below index element 0 and an empty list would be
    // read out of bounds.
    ASSERT_EQ(presses.size(), 1u) << c.name;
    ASSERT_EQ(releases.size(), 1u) << c.name;
    EXPECT_EQ(presses[0].detail, c.xButton) << c.name;
    EXPECT_EQ(presses[0].root, c.expected) << c.name;
    // X reports the state as it was just before the event, so a plain press carries 0 and not its
    // own button's bit. A release would carry that bit too, which is why only the press is
    // compared with the case's state.
    EXPECT_EQ(presses[0].state, c.state) << c.name;
    EXPECT_EQ(releases[0].detail, c.xButton) << c.name;
    EXPECT_EQ(releases[0].root, c.expected) << c.name;
  }
  // The shift-click and command-click cases sent flags but no modifier keys, so this also shows
  // that no modifier stays down after such a click.
  EXPECT_EQ(recorder->pointerButtons(), 0);
  EXPECT_THAT(recorder->keysDown(), IsEmpty());
}

struct ShortcutCase {
  const char* name;
  // Sent in this order. A letter's release still carries the modifier's flag, while the modifier
  // key's own release carries kNone: the flags tell what is held after the event.
  std::vector<client::Key> keys;
  std::uint32_t keysym;  // what the letter's press gives
  std::uint16_t state;   // with these X modifiers
};

TEST_F(InputFromPhone, KeysArriveWithTheModifiersThePhoneHolds) {
  const ShortcutCase cases[] = {
      {"command-C arrives as Control+c",
       {{kCommandKey, true, kCommand},
        {kKeyC, true, kCommand},
        {kKeyC, false, kCommand},
        {kCommandKey, false, kNone}},
       'c',
       Recorder::kControlMask},
      // A phone's shortcut bar sends the flag alone, without the command key's own event.
      {"command-C by the flag alone",
       {{kKeyC, true, kCommand}, {kKeyC, false, kCommand}},
       'c',
       Recorder::kControlMask},
      {"option-X arrives as Alt+x",
       {{kOptionKey, true, kOption},
        {kKeyX, true, kOption},
        {kKeyX, false, kOption},
        {kOptionKey, false, kNone}},
       'x',
       Recorder::kAltMask},
      {"shift-A arrives as A",
       {{kShiftKey, true, kShift},
        {kKeyA, true, kShift},
        {kKeyA, false, kShift},
        {kShiftKey, false, kNone}},
       'A',
       Recorder::kShiftMask},
  };
  for (const ShortcutCase& c : cases) {
    for (const client::Key& key : c.keys) send(key);
    std::vector<Recorder::Event> letters;
    for (const auto& press : only(inputSoFar(), Kind::keyPress)) {
      // Shift, Control and Alt have keysyms from 0xffe1 up, while a letter's keysym is its
      // character code, such as 0x63 for 'c'. The filter lets all cases expect one press, whether
      // or not the modifier arrived as a key of its own.
      if (press.keysym < 0xff00) letters.push_back(press);  // not a modifier key
    }
    ASSERT_EQ(letters.size(), 1u) << c.name;
    EXPECT_EQ(letters[0].keysym, c.keysym) << c.name;
    EXPECT_EQ(letters[0].state, c.state) << c.name;
    // Checked after each case, so a modifier left down cannot leak into the next one. In the
    // flag-alone case no message releases the command key, yet nothing may remain held.
    EXPECT_THAT(recorder->keysDown(), IsEmpty()) << c.name;
  }
}

TEST_F(InputFromPhone, TextArrivesAsTypedWhetherOrNotTheKeyboardHasItsCharacters) {
  // Mixes plain letters, a capital that needs Shift, and characters of three and four UTF-8 bytes,
  // so a text handled byte by byte would not come back equal.
  const std::string text = "aB 가é€😀";
  send(client::Text{text});
  EXPECT_EQ(Recorder::textOf(inputSoFar()), text);
  // X writes a Unicode character as the keysym 0x01000000 plus its code point, so this value is
  // U+AC00, the 가 in the text. A mapping left behind would alter the keyboard for other
  // applications.
  EXPECT_THAT(recorder->keysGiving(0x0100ac00), IsEmpty()) << "the spare key gives nothing again";
  EXPECT_THAT(recorder->keysDown(), IsEmpty());
}

struct ScrollCase {
  const char* name;
  float dx, dy;  // per message, twice in one gesture
  // X delivers wheel turns as button presses: 4 up, 5 down, 6 left, 7 right. Two messages of one
  // click each give two presses.
  std::vector<std::uint32_t> wheel;
};

TEST_F(InputFromPhone, ScrollGesturesTurnTheWheelTheWayTheFingerMoved) {
  const ScrollCase cases[] = {
      {"content pulled down: up", 0, kClick, {4, 4}},
      {"content pushed up: down", 0, -kClick, {5, 5}},
      {"content pulled right: left", kClick, 0, {6, 6}},
      {"content pushed left: right", -kClick, 0, {7, 7}},
  };
  for (const ScrollCase& c : cases) {
    send(client::Scroll{c.dx, c.dy, ScrollPhase::began});
    send(client::Scroll{c.dx, c.dy, ScrollPhase::changed});
    send(client::Scroll{0, 0, ScrollPhase::ended});
    // The phone lifts its finger without a fling: no glide follows.
    send(client::ScrollMomentum{0, 0});
    // Only presses are collected, because each click also brings a release. The exact match also
    // shows that the zero-length end and momentum add no click.
    std::vector<std::uint32_t> wheel;
    for (const auto& press : only(inputSoFar(), Kind::buttonPress)) wheel.push_back(press.detail);
    EXPECT_THAT(wheel, ElementsAreArray(c.wheel)) << c.name;
  }
  EXPECT_EQ(recorder->pointerButtons(), 0);
}

// Waits until the server holds no key and no button, or gives up after the phone's patience.
bool everythingReleased(const Recorder& recorder) {
  const auto deadline = std::chrono::steady_clock::now() + phone::kHostWait;
  while (std::chrono::steady_clock::now() < deadline) {
    // Keys and buttons must both be clear in the same pass; either one alone may still be on its
    // way up.
    if (recorder.keysDown().empty() && recorder.pointerButtons() == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

using CloseStyle = phone::TestPhone::CloseStyle;

class DroppedPhone : public InputFromPhone, public testing::WithParamInterface<CloseStyle> {};

// The button, the command key and the A key go down and no message ever lifts them, so whatever is
// released after the close is released by the host itself.
TEST_P(DroppedPhone, LeavesNothingPressedWhenItDropsMidDragWithKeysHeld) {
  send(client::MouseButtonEvent{MouseButton::left, true, 0.5f, 0.5f, kNone});
  send(client::MouseMove{0.625f, 0.625f});
  send(client::Key{kCommandKey, true, kCommand});
  send(client::Key{kKeyA, true, kCommand});
  // The result is dropped; the call lets the messages above take effect before the server's state
  // is read.
  inputSoFar();
  // Held at the server, so that the check below can see them go.
  EXPECT_EQ(recorder->keysDown().size(), 2u);
  EXPECT_EQ(recorder->pointerButtons(), Recorder::kButton1Mask);

  phone->close(GetParam());
  // Polled rather than checked once, because the host notices the close in its own time, after
  // close() has been called here.
  EXPECT_TRUE(everythingReleased(*recorder))
      << recorder->keysDown().size() << " keys down, buttons " << recorder->pointerButtons();
}

INSTANTIATE_TEST_SUITE_P(CloseStyles, DroppedPhone,
                         testing::Values(CloseStyle::abrupt, CloseStyle::closeNotify),
                         [](const testing::TestParamInfo<CloseStyle>& info) {
                           // The names may hold only letters, digits and underscores, and must
                           // differ from each other.
                           return info.param == CloseStyle::abrupt ? "Abrupt" : "CloseNotify";
                         });

}  // namespace
}  // namespace orva
