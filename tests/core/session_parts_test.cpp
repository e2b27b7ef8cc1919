// The session's parts on their own, where a decision lives in them; what they do together is
// tested through the session.
#include <fmt/format.h>
#include <gmock/gmock.h>

#include <atomic>

#include "core/session_input.h"
#include "core/session_monitors.h"
#include "fake_input_events.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

// --- input ---

CaptureDisplay displayAt(std::int32_t x, std::int32_t y) {
  return CaptureDisplay{.id = 2,
                        .widthPt = 1280,
                        .heightPt = 720,
                        .modePixels = std::pair(1280.0, 720.0),
                        .area = {.x = x, .y = y, .width = 1280, .height = 720}};
}

class SessionInputTest : public testing::Test {
 protected:
  void begin() {
    queue->sync([&] {
      input.begin([this] { return std::make_shared<InputInjector>(events, clock); }, nullptr,
                  nullptr);
    });
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.session", SerialQueue::QoS::utility, clock);
  // Two displays side by side: 1920x1080 and 1280x720 to its right.
  std::shared_ptr<test::FakeInputEvents> events = [] {
    auto made = std::make_shared<test::FakeInputEvents>();
    made->bounds = x11::ScreenRect{0, 0, 3200, 1080};
    return made;
  }();
  SessionInput input{queue};
};

TEST_F(SessionInputTest, NothingReachesTheDesktopBeforeLogin) {
  queue->sync([&] {
    input.move(client::MouseMove{.x = 0.5, .y = 0.5});
    input.paste();
    input.followDisplay(displayAt(0, 0), true);
  });
  EXPECT_FALSE(input.active());
  EXPECT_EQ(input.displayBounds(), nullptr);
  EXPECT_THAT(events->take(), IsEmpty());
}

TEST_F(SessionInputTest, InputAfterATextWaitsForItWithoutHoldingTheQueue) {
  begin();
  events->take();
  const auto keyA = test::FakeInputEvents::keycodeOf('a');
  queue->sync([&] {
    input.type(client::Text{.text = "가나"});
    input.key(client::Key{.code = 0, .down = true, .modifiers = {}});
    input.type(client::Text{.text = "a"});
  });
  // The queue is free while the lent keys settle; nothing after the text has overtaken it.
  EXPECT_THAT(events->take(), ElementsAre("lend 240=0x100ac00 241=0x100b098"));
  clock->advance(1s);
  clock->settle();
  EXPECT_THAT(
      events->take(),
      ElementsAre("key 240 down", "key 240 up", "key 241 down", "key 241 up", "finish typing",
                  fmt::format("key {} down", keyA), fmt::format("key {} down", keyA),
                  fmt::format("key {} up", keyA), "finish typing"));
}

TEST_F(SessionInputTest, TheEndDropsWhatIsStillUntyped) {
  begin();
  queue->sync([&] {
    input.type(client::Text{.text = "가나"});
    input.key(client::Key{.code = 0, .down = true, .modifiers = {}});
  });
  events->take();
  queue->sync([&] { input.end(); });
  clock->advance(1s);
  clock->settle();
  EXPECT_THAT(events->take(), ElementsAre("finish typing"));
}

TEST_F(SessionInputTest, AfterASwitchThePointerIsBroughtToTheDisplayOnlyFromElsewhere) {
  struct Case {
    const char* name;
    x11::ScreenPoint pointer;
    bool switched;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"SwitchedFromElsewhere", {100, 100}, true, {"move 2560,360"}},
      {"SwitchedAlreadyThere", {2000, 300}, true, {}},
      {"FollowedAMove", {100, 100}, false, {}},
  };
  begin();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events->pointerAt = c.pointer;
    clock->advance(1s);  // the pointer is at rest: its place is read from the desktop
    queue->sync([&] { input.followDisplay(displayAt(1920, 0), c.switched); });
    EXPECT_EQ(events->take(), c.expected);
    ASSERT_NE(input.displayBounds(), nullptr);
    EXPECT_EQ(*input.displayBounds(), (x11::ScreenRect{1920, 0, 1280, 720}));
  }
}

// --- the phone watch ---

class SessionMonitorsWatch : public testing::Test {
 protected:
  void SetUp() override {
    // Nothing of the desktop: only the watch runs.
    SessionEnvironment environment;
    environment.clock = clock;
    monitors = SessionMonitors::make(queue, environment, std::make_shared<SessionInput>(queue),
                                     SessionMonitors::Outlet{
                                         .send = [](const HostMessage&) {},
                                         .closeSilently = [this] { ++closes; },
                                     });
    queue->sync([&] { monitors->start(); });
  }
  void TearDown() override {
    queue->sync([&] { monitors->stop(); });
  }

  void advance(Duration by) {
    clock->advance(by);
    clock->settle();
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.session", SerialQueue::QoS::utility, clock);
  std::shared_ptr<SessionMonitors> monitors;
  std::atomic<int> closes{0};
};

TEST_F(SessionMonitorsWatch, ASilentMinuteClosesOnceAndAnyFrameStartsTheMinuteAgain) {
  advance(59s);
  EXPECT_EQ(closes, 0);
  queue->sync([&] { monitors->phoneSpoke(); });
  advance(59s);
  EXPECT_EQ(closes, 0) << "the minute counts from the last frame";
  advance(1s);
  EXPECT_EQ(closes, 1);
  advance(5min);
  EXPECT_EQ(closes, 1) << "the watch ends with the close it asked for";
}

TEST_F(SessionMonitorsWatch, AStoppedWatchClosesNothing) {
  queue->sync([&] { monitors->stop(); });
  advance(5min);
  EXPECT_EQ(closes, 0);
}

}  // namespace
}  // namespace orva
