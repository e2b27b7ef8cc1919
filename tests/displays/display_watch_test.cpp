/*
 * Checks that DisplayWatch gathers a burst of display events into one notification, posted 500 ms
 * after the last event, with the displays added and removed on balance. Events enter through the
 * handler that the fake source keeps when the watch starts, and notices return over the bus into a
 * list stamped with the manual clock's time. The last test covers how a RandR change is split into
 * such events.
 */
#include "displays/display_watch.h"
#include "displays/randr_display_events.h"

#include <gmock/gmock.h>

#include "platform/dispatch/serial_queue.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Flags = DisplayEventSource::Flags;
using Ids = std::vector<std::uint32_t>;

// With no flag set, an event still leads to a notice, but one that lists no display.
constexpr Flags kChange{};
constexpr Flags kAdd{.beginning = false, .added = true, .removed = false};
constexpr Flags kRemove{.beginning = false, .added = false, .removed = true};
constexpr Flags kBegin{.beginning = true, .added = false, .removed = false};

// Hands the test the handler the watch registers, and counts registrations.
class FakeSource final : public DisplayEventSource {
 public:
  void start(Handler handler) override {
    ++starts;
    this->handler = std::move(handler);
  }
  int starts = 0;
  Handler handler;
};

struct Posted {
  Ids added;
  Ids removed;
  Uptime at;
};

class DisplayWatchTest : public testing::Test {
 protected:
  void SetUp() override {
    // Observing comes before the start, so that no notice can be missed.
    observation = bus->observe(DisplayWatch::kChanged, [this](const Notification& notification) {
      // Both keys must be present with exactly this vector type, even when a list is empty;
      // otherwise at or any_cast throws.
      posts.push_back({std::any_cast<Ids>(notification.userInfo.at("added")),
                       std::any_cast<Ids>(notification.userInfo.at("removed")), clock->uptime()});
    });
    mainQueue->sync([this] { watch->start(); });
  }
  void TearDown() override {
    // The observer writes into this fixture, so it is cancelled first, on the main queue. The
    // watch goes next, and settling then lets leftover work finish while the clock and the list
    // still exist.
    mainQueue->sync([this] { observation.cancel(); });
    watch.reset();
    clock->settle();
  }

  void event(std::uint32_t id, Flags flags) {
    // The handler is empty until the watch has started, which SetUp sees to.
    source->handler(id, flags);
    clock->settle();
  }
  void pass(Duration time) {
    clock->advance(time);
    clock->settle();
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef mainQueue =
      SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock);
  std::shared_ptr<NotificationBus> bus = NotificationBus::make(mainQueue);
  std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
  std::shared_ptr<DisplayWatch> watch = DisplayWatch::make(mainQueue, bus, source);
  NotificationBus::Observation observation;
  std::vector<Posted> posts;
};

TEST_F(DisplayWatchTest, ABurstGivesOneNoticeHalfASecondAfterItsLastEvent) {
  const Uptime start = clock->uptime();
  event(1, kChange);
  pass(300ms);
  event(2, kChange);
  // The event at 300 ms restarts the wait, so nothing is due at 799 ms and the notice comes at 300
  // + 500 = 800 ms.
  pass(499ms);
  EXPECT_TRUE(posts.empty());
  pass(1ms);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].at, start + 800ms);
  EXPECT_EQ(posts[0].added, Ids{}) << "a mode change lists nothing";
  EXPECT_EQ(posts[0].removed, Ids{});

  pass(1s);
  event(1, kChange);
  pass(500ms);
  EXPECT_EQ(posts.size(), 2u) << "a second burst gives its own notice";
}

TEST_F(DisplayWatchTest, BeginningsRecordNothing) {
  event(1, kBegin);
  event(2, kBegin);
  pass(2s);
  EXPECT_TRUE(posts.empty());
  // A beginning neither schedules a notice nor counts as the last event.
  EXPECT_FALSE(watch->lastEvent().has_value());
}

struct NetCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, Flags>> burst;
  Ids added;
  Ids removed;
};

class DisplayWatchNet : public DisplayWatchTest, public testing::WithParamInterface<NetCase> {};

TEST_P(DisplayWatchNet, ListsTheNetResultOfTheBurst) {
  for (const auto& [id, flags] : GetParam().burst) event(id, flags);
  pass(500ms);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].added, GetParam().added);
  EXPECT_EQ(posts[0].removed, GetParam().removed);
}

// The last event for a display decides: added then removed lists 5 as removed alone. With both
// flags in one event, removal wins. Repeated IDs are merged and sorted, so 9, 3, 9 gives 3, 9.
INSTANTIATE_TEST_SUITE_P(
    Bursts, DisplayWatchNet,
    testing::Values(
        NetCase{"AddedThenRemoved", {{5, kAdd}, {5, kRemove}}, {}, {5}},
        NetCase{"RemovedThenAdded", {{5, kRemove}, {5, kAdd}}, {5}, {}},
        NetCase{"BothFlagsAtOnce",
                {{5, Flags{.beginning = false, .added = true, .removed = true}}},
                {},
                {5}},
        NetCase{"SortedAndUnique", {{9, kAdd}, {3, kAdd}, {9, kAdd}, {4, kRemove}}, {3, 9}, {4}}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(DisplayWatchTest, StartsItsSourceOnceAndKeepsTheLastEventInUptime) {
  // SetUp has already started the watch, so this second start must not register another handler.
  mainQueue->sync([this] { watch->start(); });
  EXPECT_EQ(source->starts, 1);
  const Uptime before = clock->uptime();
  clock->setDate(clock->now() - std::chrono::hours(1));
  event(1, kChange);
  EXPECT_EQ(watch->lastEvent(), before) << "the wall clock set back does not move it";
}

TEST(RandrDisplayEvents, EachMonitorThatCameOrWentIsOneEventAndAPlainChangeIsOne) {
  using Event = RandrDisplayEvents::Event;
  // Added monitors come before removed ones, and each event carries a single ID.
  const auto events = RandrDisplayEvents::eventsOf({.added = {4}, .removed = {2, 9}});
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].first, 4u);
  EXPECT_TRUE(events[0].second.added);
  EXPECT_TRUE(events[1].second.removed);
  EXPECT_EQ(events[2].first, 9u);

  // An empty change still yields one event without flags; with none, the watch would not hear of a
  // plain mode or position change.
  const std::vector<Event> plain = RandrDisplayEvents::eventsOf({});
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_FALSE(plain[0].second.added || plain[0].second.removed || plain[0].second.beginning);
}

}  // namespace
}  // namespace orva
