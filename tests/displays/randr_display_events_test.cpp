#include "displays/randr_display_events.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "displays/display_watch.h"
#include "environment/private_x_server.h"
#include "environment/xrandr_tool.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/x11/display_id.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::uint32_t>;
using Steady = std::chrono::steady_clock;
using testing::ElementsAre;
using testing::IsEmpty;

struct Notice {
  Ids added;
  Ids removed;
};

// The display notices the main queue delivered, taken in order by the test's thread.
class Notices {
 public:
  void push(Notice notice) {
    std::lock_guard lock(lock_);
    notices_.push_back(std::move(notice));
    arrived_.notify_all();
  }

  std::optional<Notice> takeBefore(Steady::time_point deadline) {
    std::unique_lock lock(lock_);
    if (!arrived_.wait_until(lock, deadline, [&] { return !notices_.empty(); })) {
      return std::nullopt;
    }
    Notice notice = std::move(notices_.front());
    notices_.pop_front();
    return notice;
  }
  std::optional<Notice> take(Steady::duration wait) { return takeBefore(Steady::now() + wait); }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::deque<Notice> notices_;
};

// The settings tool a user or a desktop runs; true when it did what it was asked.
bool xrandr(const std::string& display, std::vector<std::string> arguments) {
  return x11::test::xrandr(display, std::move(arguments)).has_value();
}

const std::uint32_t kLeft = x11::DisplayId::ofName("ORVA-LEFT");
const std::uint32_t kWholeScreen = x11::DisplayId::ofName("screen");  // Xvfb's one output

// An Xvfb on a display number far above the ones the other tests' servers take (each takes the
// lowest free number), so that the number is still free when the test starts it again there.
std::unique_ptr<x11::test::PrivateXServer> startXvfb(const std::string& display) {
  return std::make_unique<x11::test::PrivateXServer>(1280, 720, 24,
                                                     std::vector<std::string>{display});
}

std::unique_ptr<x11::test::PrivateXServer> startXvfbAboveTheOthers() {
  const int first = 300 + static_cast<int>(getpid() % 500);
  for (int number = first; number < first + 20; ++number) {
    auto server = startXvfb(":" + std::to_string(number));
    if (!server->displayName().empty()) return server;
  }
  return std::make_unique<x11::test::PrivateXServer>();
}

// The host's display watch, reading the real server: one of the test's own, since the tests
// reconfigure it and kill it.
class DisplayWatchOnX : public testing::Test {
 protected:
  void SetUp() override {
    server = startXvfbAboveTheOthers();
    display = server->displayName();
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    observation = bus->observe(DisplayWatch::kChanged, [this](const Notification& notification) {
      notices.push({std::any_cast<Ids>(notification.userInfo.at("added")),
                    std::any_cast<Ids>(notification.userInfo.at("removed"))});
    });
    watch = DisplayWatch::make(mainQueue, bus, std::make_shared<RandrDisplayEvents>(display));
    mainQueue->sync([this] { watch->start(); });
    // The watch reads the monitors it starts from on a queue of its own; a monitor set up before
    // that would be among them. Once a change of its own is announced, it is past that point.
    ASSERT_TRUE(xrandr(display, {"--fbmm", "330x200"}));
    ASSERT_TRUE(notices.take(5s)) << "the watch announced nothing";
    while (notices.take(700ms)) {
    }
  }

  void TearDown() override {
    mainQueue->sync([this] { observation.cancel(); });
  }

  std::unique_ptr<x11::test::PrivateXServer> server;
  std::string display;
  SerialQueueRef mainQueue = SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive);
  std::shared_ptr<NotificationBus> bus = NotificationBus::make(mainQueue);
  std::shared_ptr<DisplayWatch> watch;
  NotificationBus::Observation observation;
  Notices notices;
};

struct MonitorCase {
  const char* name;
  std::vector<std::string> placement;  // where xrandr --setmonitor puts ORVA-LEFT
  Ids added;                           // by setting it up; deleting it undoes it
  Ids removed;
};

class ClientMonitors : public DisplayWatchOnX, public testing::WithParamInterface<MonitorCase> {};

// A monitor a client sets up or deletes is announced on its own, with nothing else changing.
TEST_P(ClientMonitors, AreAnnouncedOnceWithinASecondOfTheirChange) {
  std::vector<std::string> setUp = {"--setmonitor", "ORVA-LEFT"};
  setUp.insert(setUp.end(), GetParam().placement.begin(), GetParam().placement.end());
  auto started = Steady::now();
  ASSERT_TRUE(xrandr(display, setUp));
  const auto added = notices.takeBefore(started + 1s);
  ASSERT_TRUE(added) << "no notice within a second of setting the monitor up";
  EXPECT_EQ(added->added, GetParam().added);
  EXPECT_EQ(added->removed, GetParam().removed);
  EXPECT_FALSE(notices.take(1s)) << "one change, one notice";

  started = Steady::now();
  ASSERT_TRUE(xrandr(display, {"--delmonitor", "ORVA-LEFT"}));
  const auto removed = notices.takeBefore(started + 1s);
  ASSERT_TRUE(removed) << "no notice within a second of deleting the monitor";
  EXPECT_EQ(removed->added, GetParam().removed);
  EXPECT_EQ(removed->removed, GetParam().added);
  EXPECT_FALSE(notices.take(1s));
}

INSTANTIATE_TEST_SUITE_P(
    Placements, ClientMonitors,
    testing::Values(MonitorCase{"OnNoOutput", {"640/300x720/200+0+0", "none"}, {kLeft}, {}},
                    // The output's own monitor gives way to the client's while it stands.
                    MonitorCase{"OverTheOutput", {"auto", "screen"}, {kLeft}, {kWholeScreen}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(DisplayWatchOnX, ComesBackWithTheServerAnnouncingOneChangeAndWatchesItAgain) {
  server.reset();
  server = startXvfb(display);
  ASSERT_EQ(server->displayName(), display) << "Xvfb did not start again on the same display";

  const auto back = notices.take(15s);
  ASSERT_TRUE(back) << "the watch did not come back";
  EXPECT_THAT(back->added, IsEmpty()) << "the monitors have the names they had";
  EXPECT_THAT(back->removed, IsEmpty());
  EXPECT_FALSE(notices.take(1500ms)) << "one notice for the server's return";

  ASSERT_TRUE(xrandr(display, {"--setmonitor", "ORVA-LEFT", "640/300x720/200+0+0", "none"}));
  const auto added = notices.take(1s);
  ASSERT_TRUE(added) << "the watch no longer hears the server";
  EXPECT_THAT(added->added, ElementsAre(kLeft));
}

}  // namespace
}  // namespace orva
