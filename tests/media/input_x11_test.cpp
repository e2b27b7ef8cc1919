// The phone's input as an X application sees it: through the injector, the text typing and the
// XTEST events into an X server of the suite's own, where a recording client takes every key,
// button and motion event.
#include <gmock/gmock.h>

#include <cstdlib>
#include <future>

#include "environment/private_x_server.h"
#include "environment/x_input_recorder.h"
#include "media/input_injector.h"
#include "media/text_typing.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/x11/wheel_clicks.h"
#include "platform/x11/x11_desktop_actions.h"
#include "platform/x11/xtest_input_events.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Recorder = x11::test::XInputRecorder;
using Kind = Recorder::Event::Kind;

constexpr ModifierFlags kNone{};
constexpr std::uint16_t kKeyA = 0, kKeyC = 8, kKeyX = 7;
constexpr std::uint16_t kCommandKey = 55, kShiftKey = 56;
constexpr std::int32_t kClick = x11::WheelClicks::kPixelsPerClick;

class InputX11Test : public testing::Test {
 protected:
  static void SetUpTestSuite() { server = new x11::test::PrivateXServer(1280, 720); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(server->displayName().empty()) << "Xvfb did not start";
    recorder = std::make_unique<Recorder>(server->displayName());
    ASSERT_TRUE(recorder->ready());
    // The recording client reads each new keyboard map from a thread of a busy test machine.
    auto events = std::make_shared<x11::XTestInputEvents>(server->displayName(), 50ms);
    injector = std::make_shared<InputInjector>(events, systemClock());
    injector->move({1, 1});
    recorder->waitFor([](const auto& events) { return !events.empty(); });
    recorder->take();
  }

  void TearDown() override {
    injector.reset();
    recorder.reset();
  }

  // Every event made since the last call: a motion to a far corner marks the end, since the
  // server hands synthetic events on in the order they were made.
  std::vector<Recorder::Event> everything() {
    const x11::ScreenPoint corner{1279, marker++ % 2 == 0 ? 719 : 718};
    injector->move({double(corner.x), double(corner.y)});
    auto events = recorder->waitFor([&](const auto& events) {
      return !events.empty() && events.back().kind == Kind::motion && events.back().root == corner;
    });
    recorder->take();
    if (!events.empty()) events.pop_back();
    return events;
  }

  // Types `text` through a queue of its own, as the session would, and waits until it is typed.
  void type(const std::string& text) {
    auto queue = SerialQueue::make("typing");
    auto typing = TextTyping::make(queue, injector);
    std::promise<void> typed;
    queue->async([&] { typing->type(text, [&] { typed.set_value(); }); });
    ASSERT_EQ(typed.get_future().wait_for(10s), std::future_status::ready);
  }

  static inline x11::test::PrivateXServer* server = nullptr;
  std::unique_ptr<Recorder> recorder;
  std::shared_ptr<InputInjector> injector;
  int marker = 0;
};

struct MoveCase {
  x11::ScreenRect display;
  float x, y;
  x11::ScreenPoint expected;
};

TEST_F(InputX11Test, MovesLandOnThePixelsOfTheStreamedDisplay) {
  const MoveCase cases[] = {
      {{0, 0, 1280, 720}, 0.5f, 0.5f, {640, 360}},
      {{0, 0, 1280, 720}, 1, 1, {1279, 719}},
      // A display to the right of and below the top left one.
      {{640, 360, 640, 360}, 0, 0, {640, 360}},
      {{640, 360, 640, 360}, 0.25f, 0.5f, {800, 540}},
      {{640, 360, 640, 360}, 1, 1, {1279, 719}},
      {{100, 40, 800, 600}, 0.999f, 0.001f, {899, 40}},
  };
  for (const MoveCase& c : cases) {
    injector->setDisplayBounds(c.display);
    injector->move(injector->point(c.x, c.y));
    const auto moves = recorder->waitFor(
        [&](const auto& events) { return !events.empty() && events.back().root == c.expected; });
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().root, c.expected) << c.display.description();
    EXPECT_EQ(recorder->pointer(), c.expected) << c.display.description();
    recorder->take();
  }
}

TEST_F(InputX11Test, ClicksAndDoubleClicksArriveWhereThePhoneTapped) {
  const InputInjector::Point spot = {400, 300};
  for (int click = 1; click <= 2; ++click) {
    injector->button(MouseButton::left, true, spot, kNone);
    EXPECT_EQ(injector->clickCount(), click);
    injector->button(MouseButton::left, false, spot, kNone);
  }
  injector->button(MouseButton::right, true, spot, kNone);
  injector->button(MouseButton::right, false, spot, kNone);
  std::vector<Recorder::Event> buttons;
  for (const auto& event : everything()) {
    if (event.kind != Kind::motion) buttons.push_back(event);
  }
  ASSERT_EQ(buttons.size(), 6u);
  const std::uint32_t expected[] = {1, 1, 1, 1, 3, 3};
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    EXPECT_EQ(buttons[i].kind, i % 2 == 0 ? Kind::buttonPress : Kind::buttonRelease) << i;
    EXPECT_EQ(buttons[i].detail, expected[i]) << i;
    EXPECT_EQ(buttons[i].root, (x11::ScreenPoint{400, 300})) << i;
  }
}

TEST_F(InputX11Test, DragsWithTheButtonHeld) {
  injector->button(MouseButton::left, true, {200, 200}, kNone);
  injector->move({300, 250});
  injector->button(MouseButton::left, false, {420, 310}, kNone);
  const auto events = everything();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].kind, Kind::motion);
  EXPECT_EQ(events[1].kind, Kind::buttonPress);
  EXPECT_EQ(events[1].root, (x11::ScreenPoint{200, 200}));
  EXPECT_EQ(events[2].root, (x11::ScreenPoint{300, 250}));
  EXPECT_TRUE(events[2].state & Recorder::kButton1Mask) << "the motion drags";
  EXPECT_TRUE(events[3].state & Recorder::kButton1Mask);
  EXPECT_EQ(events[4].kind, Kind::buttonRelease);
  EXPECT_EQ(events[4].root, (x11::ScreenPoint{420, 310}));
  EXPECT_EQ(recorder->pointerButtons(), 0);
}

TEST_F(InputX11Test, KeysArriveWithTheirModifiers) {
  injector->key(kKeyC, true, ModifierFlags{ModifierFlags::command}, false);
  injector->key(kKeyC, false, ModifierFlags{ModifierFlags::command}, false);
  injector->key(kKeyX, true, ModifierFlags{ModifierFlags::option}, false);
  injector->key(kKeyX, false, ModifierFlags{ModifierFlags::option}, false);
  injector->key(kShiftKey, true, ModifierFlags{ModifierFlags::shift}, false);
  injector->key(kKeyA, true, ModifierFlags{ModifierFlags::shift}, false);
  injector->key(kKeyA, false, ModifierFlags{ModifierFlags::shift}, false);
  injector->key(kShiftKey, false, kNone, false);

  // The presses of c, x and a, among those of their modifiers.
  std::vector<Recorder::Event> letters;
  for (const auto& event : everything()) {
    if (event.kind == Kind::keyPress && event.keysym < 0xff00) letters.push_back(event);
  }
  ASSERT_EQ(letters.size(), 3u);
  EXPECT_EQ(letters[0].keysym, 'c');
  EXPECT_EQ(letters[0].state, Recorder::kControlMask) << "command-C arrives as Control+c";
  EXPECT_EQ(letters[1].keysym, 'x');
  EXPECT_EQ(letters[1].state, Recorder::kAltMask) << "option is Alt";
  EXPECT_EQ(letters[2].keysym, 'A');
  EXPECT_EQ(letters[2].state, Recorder::kShiftMask);
  EXPECT_THAT(recorder->keysDown(), IsEmpty());
}

TEST_F(InputX11Test, TypesTextWhetherOrNotTheKeyboardHasItsCharacters) {
  type("aB! 가é€😀\n");
  EXPECT_EQ(Recorder::textOf(everything()), "aB! 가é€😀\n");
  EXPECT_THAT(recorder->keysGiving(0x0100ac00), IsEmpty()) << "the spare key gives nothing again";
  EXPECT_THAT(recorder->keysDown(), IsEmpty());
}

// The group in force is read once and then followed by the server's notices of its changes: a
// layout locked before the first text or between two texts is the one typed in.
class TypesTextInTheLayout : public InputX11Test, public testing::WithParamInterface<bool> {};

TEST_P(TypesTextInTheLayout, InForceWhenItIsNotTheFirst) {
  const bool typedBeforeTheSwitch = GetParam();
  const std::string display = server->displayName();
  ASSERT_EQ(std::system(("setxkbmap -display " + display + " -layout us,ru").c_str()), 0);
  if (typedBeforeTheSwitch) {
    type("ab");
    EXPECT_EQ(Recorder::textOf(everything()), "ab");
  }
  x11::X11DesktopActions layouts(display);
  ASSERT_TRUE(layouts.selectNextInputSource()) << "the Russian layout is locked";
  // The keys of a and b give Cyrillic now; the recorder reads maps by their first group only.
  std::vector<std::uint8_t> latinKeys = recorder->keysGiving('a');
  const std::vector<std::uint8_t> bKeys = recorder->keysGiving('b');
  latinKeys.insert(latinKeys.end(), bKeys.begin(), bKeys.end());

  type("ab");
  const auto events = everything();
  EXPECT_EQ(Recorder::textOf(events), "ab");
  for (const auto& event : events) {
    if (event.kind != Kind::keyPress) continue;
    EXPECT_THAT(latinKeys, testing::Not(testing::Contains(event.detail)))
        << "key " << event.detail << " gives Cyrillic in the active layout";
  }
  layouts.selectNextInputSource();
  std::system(("setxkbmap -display " + display + " -layout us").c_str());
}

INSTANTIATE_TEST_SUITE_P(Moments, TypesTextInTheLayout, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "SwitchedToBetweenTwoTexts" : "LockedBeforeTheText");
});

TEST_F(InputX11Test, ScrollsWithTheWheelAndKeepsWhatIsShortOfAClick) {
  injector->scroll(0, kClick * 0.6f, ScrollPhase::began);
  injector->scroll(0, kClick * 0.6f, ScrollPhase::changed);
  injector->scroll(0, 0, ScrollPhase::ended);
  injector->scroll(-kClick * 1.2f, 0, ScrollPhase::none);
  injector->scroll(-kClick * 0.8f - 0.5f, 0, ScrollPhase::none);
  injector->scroll(0, -kClick * 2.0f, ScrollPhase::none);
  std::vector<std::uint32_t> buttons;
  for (const auto& event : everything()) {
    if (event.kind == Kind::buttonPress) buttons.push_back(event.detail);
  }
  // Up once for 1.2 clicks (0.2 kept), right once for 1.2 and again with 0.8 more (half a
  // pixel kept); the 0.2 kept upwards then takes from the two clicks down, leaving one.
  EXPECT_THAT(buttons, ElementsAre(4, 7, 7, 5));
}

TEST_F(InputX11Test, ReleasingEverythingLeavesNoKeyOrButtonDown) {
  injector->button(MouseButton::left, true, {500, 500}, kNone);
  injector->move({520, 510});
  injector->key(kCommandKey, true, ModifierFlags{ModifierFlags::command}, false);
  injector->key(kShiftKey, true, ModifierFlags{ModifierFlags::command | ModifierFlags::shift},
                false);
  injector->key(kKeyA, true, ModifierFlags{ModifierFlags::command | ModifierFlags::shift}, false);
  everything();
  EXPECT_EQ(recorder->keysDown().size(), 3u);
  EXPECT_EQ(recorder->pointerButtons(), Recorder::kButton1Mask);

  injector->releaseAll();
  everything();
  EXPECT_THAT(recorder->keysDown(), IsEmpty());
  EXPECT_EQ(recorder->pointerButtons(), 0);
}

TEST_F(InputX11Test, QuittingMidDragWithAKeyHeldLeavesNothingDown) {
  injector->button(MouseButton::left, true, {600, 400}, kNone);
  injector->move({650, 420});
  injector->key(kShiftKey, true, ModifierFlags{ModifierFlags::shift}, false);
  everything();
  injector.reset();
  // The injector is gone with its connection: another client marks the end.
  x11::XTestInputEvents marker(server->displayName());
  marker.moveTo({0, 0});
  recorder->waitFor([](const auto& events) {
    return !events.empty() && events.back().root == x11::ScreenPoint{0, 0};
  });
  EXPECT_THAT(recorder->keysDown(), IsEmpty());
  EXPECT_EQ(recorder->pointerButtons(), 0);
}

}  // namespace
}  // namespace orva
