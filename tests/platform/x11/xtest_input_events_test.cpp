#include "platform/x11/xtest_input_events.h"

#include <gmock/gmock.h>

#include <cstdlib>

#include <string_view>
#include <thread>

#include "environment/private_x_server.h"
#include "environment/x_input_recorder.h"
#include "platform/x11/wheel_clicks.h"

namespace orva::x11 {
namespace {

using namespace std::chrono_literals;
using testing::AllOf;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Not;
using Kind = test::XInputRecorder::Event::Kind;

constexpr std::uint32_t kHangulGa = 0x0100ac00;
constexpr std::uint32_t kEAcute = 0xe9;
// The recorder reads the keyboard map again the way applications do; on a machine busy with the
// other tests its thread may take longer to get to it than a desktop's applications would.
constexpr auto kRemapSettle = std::chrono::milliseconds(50);

// The events and a recording client on an X server of the suite's own: typing changes the
// keyboard map and scrolling clicks buttons, which tests beside these must not see.
class XTestInputEventsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server = new test::PrivateXServer(); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(server->displayName().empty()) << "Xvfb did not start";
    ASSERT_FALSE(server->displayName().empty()) << "Xvfb did not start";
    recorder = std::make_unique<test::XInputRecorder>(server->displayName());
    ASSERT_TRUE(recorder->ready());
    events = std::make_unique<XTestInputEvents>(server->displayName(), kRemapSettle);
  }

  std::vector<std::uint32_t> buttonsPressed(std::size_t count) {
    std::vector<std::uint32_t> buttons;
    for (const auto& event : recorder->waitForCount(count, {Kind::buttonPress})) {
      buttons.push_back(event.detail);
    }
    return buttons;
  }

  static inline test::PrivateXServer* server = nullptr;
  std::unique_ptr<test::XInputRecorder> recorder;
  std::unique_ptr<XTestInputEvents> events;
};

TEST_F(XTestInputEventsTest, FindsKeysInTheServersMap) {
  auto a = events->findKey('a');
  ASSERT_TRUE(a);
  EXPECT_EQ(a->level, 0);
  auto capital = events->findKey('A');
  ASSERT_TRUE(capital);
  EXPECT_EQ(capital->keycode, a->keycode);
  EXPECT_EQ(capital->level, 1);
  EXPECT_FALSE(events->findKey(kHangulGa));
}

TEST_F(XTestInputEventsTest, LendsSpareKeysAtOnceAndPutsTheMapBack) {
  const std::uint32_t keysyms[] = {kHangulGa, kEAcute};
  const std::vector<std::uint8_t> lent = events->lendKeys(keysyms);
  ASSERT_EQ(lent.size(), 2u);
  // Each on every level of its key, and on no other key.
  EXPECT_THAT(recorder->keysGiving(kHangulGa), AllOf(Not(IsEmpty()), Each(lent[0])));
  EXPECT_THAT(recorder->keysGiving(kEAcute), AllOf(Not(IsEmpty()), Each(lent[1])));
  std::this_thread::sleep_for(events->remapSettle());
  for (std::uint8_t key : lent) {
    ASSERT_TRUE(events->key(key, true));
    ASSERT_TRUE(events->key(key, false));
  }
  events->awaitServer();
  std::this_thread::sleep_for(events->remapSettle());
  events->finishTyping();
  const auto keys = recorder->waitForCount(4, {Kind::keyPress, Kind::keyRelease});
  EXPECT_EQ(test::XInputRecorder::textOf(keys), "가é");
  EXPECT_THAT(recorder->keysGiving(kHangulGa), IsEmpty());
  EXPECT_THAT(recorder->keysGiving(kEAcute), IsEmpty());
  EXPECT_FALSE(events->findKey(kEAcute)) << "the spare key is never offered as a key";
}

TEST_F(XTestInputEventsTest, NeverPostsKeycodeZero) {
  EXPECT_FALSE(events->key(0, true));
  EXPECT_FALSE(events->key(7, true)) << "below the server's first keycode";
}

TEST_F(XTestInputEventsTest, ScrollsWithWheelClicksAndKeepsWhatIsShortOfOne) {
  const int click = WheelClicks::kPixelsPerClick;
  ASSERT_TRUE(events->scroll({0, 2 * click + 20, 1, 0}));
  EXPECT_THAT(buttonsPressed(2), ElementsAre(4, 4));
  recorder->take();
  events->scroll({0, -(click - 20) - 1, 2, 0});  // 11 pixels downwards are left
  events->scroll({-click - 5, -click + 1, 0, 2});
  EXPECT_THAT(buttonsPressed(2), ElementsAre(5, 7));
  recorder->take();
  events->scroll({click + 5 - 1, 0, 0, 0});
  events->scroll({1, 0, 0, 0});
  EXPECT_THAT(buttonsPressed(1), ElementsAre(6)) << "the five pixels right were owed first";
}

TEST_F(XTestInputEventsTest, ReadsTheDoubleClickIntervalTheDesktopPublishes) {
  EXPECT_EQ(events->doubleClickInterval(), XTestInputEvents::kDefaultDoubleClickInterval);
  constexpr std::string_view kName = "Net/DoubleClickTime";
  std::vector<std::uint8_t> settings = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 19, 0};
  settings.insert(settings.end(), kName.begin(), kName.end());
  settings.insert(settings.end(), {0, 0, 0, 0, 0, 250, 0, 0, 0});
  recorder->publishDesktopSettings(settings);
  EXPECT_EQ(events->doubleClickInterval(), 250ms);
}

TEST_F(XTestInputEventsTest, MovesThePointerToTheRootWindowPixel) {
  ASSERT_TRUE(events->moveTo({321, 123}));
  recorder->waitForCount(1, {Kind::motion});
  EXPECT_EQ(recorder->pointer(), (ScreenPoint{321, 123}));
  EXPECT_EQ(events->pointer(), (ScreenPoint{321, 123}));
  EXPECT_EQ(events->screenBounds(), (ScreenRect{0, 0, 1280, 720}));
}

TEST(XTestInputEventsWithoutServerTest, FailsQuietlyWhenNoServerAnswers) {
  XTestInputEvents events(":193");
  EXPECT_FALSE(events.moveTo({1, 1}));
  EXPECT_FALSE(events.button(1, true));
  EXPECT_FALSE(events.findKey('a'));
  EXPECT_FALSE(events.pointer());
  EXPECT_EQ(events.doubleClickInterval(), XTestInputEvents::kDefaultDoubleClickInterval);
}

}  // namespace
}  // namespace orva::x11
