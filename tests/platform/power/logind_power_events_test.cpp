#include "platform/power/logind_power_events.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>

#include "bus_inbox.h"
#include "mock_desktop_buses.h"
#include "platform/bus/bus_watcher.h"
#include "platform/dispatch/serial_queue.h"
#include "support/manual_clock.h"

namespace orva {

struct Notice {
  PowerEvents::Kind kind;
  Uptime stamp;
  bool operator==(const Notice&) const = default;
};

void PrintTo(const Notice& notice, std::ostream* out) {
  constexpr const char* kNames[] = {"willSleep", "didWake", "screensDidWake"};
  *out << kNames[static_cast<int>(notice.kind)] << " at "
       << std::chrono::duration_cast<std::chrono::milliseconds>(notice.stamp.time_since_epoch())
              .count()
       << " ms";
}

namespace {

using namespace std::chrono_literals;
using test::Inbox;
using test::MockDesktopBuses;
using testing::ElementsAre;
using testing::IsEmpty;
using Kind = PowerEvents::Kind;

BusWatcher::Options systemBusOptions() {
  BusWatcher::Options options;
  options.bus = BusWatcher::Bus::system;
  options.callTimeout = 1s;
  return options;
}

// logind on a bus of the test's own, the monitor as the test says it is, and time that passes
// only when the test moves it.
class LogindPowerEventsTest : public testing::Test {
 protected:
  void start(bool monitorPowerKnown = true) {
    LogindPowerEvents::Options options;
    options.monitorOff = [this] {
      ++monitorAsked_;
      return monitorOff_.load();
    };
    options.monitorPowerKnown = [monitorPowerKnown] { return monitorPowerKnown; };
    events_ = std::make_unique<LogindPowerEvents>(systemBus_, queue_, options);
    events_->start([notices = notices_](Kind kind, Uptime stamp) { notices->add({kind, stamp}); });
    ASSERT_TRUE(test::drain(*systemBus_, queue_)) << "the system bus did not answer";
  }

  // Returns once the notice it causes, if any, has been handed on.
  void logindAnnounces(bool sleeping) {
    buses_.emitSignal(MockDesktopBuses::kLogindName, "org.freedesktop.login1.Manager",
                      "PrepareForSleep", sleeping);
    ASSERT_TRUE(test::drain(*systemBus_, queue_));
  }

  Uptime now() const { return clock_->uptime(); }

  std::atomic<bool> monitorOff_{true};
  std::atomic<int> monitorAsked_{0};
  MockDesktopBuses buses_{{.logind = true, .screenSaver = false}};
  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  SerialQueueRef queue_ = SerialQueue::make("test.power", SerialQueue::QoS::userInitiated, clock_);
  std::shared_ptr<BusWatcher> systemBus_ =
      std::make_shared<BusWatcher>(SerialQueue::make("test.bus"), systemBusOptions());
  std::shared_ptr<Inbox<Notice>> notices_ = std::make_shared<Inbox<Notice>>();
  std::unique_ptr<LogindPowerEvents> events_;
};

TEST_F(LogindPowerEventsTest, TellsSleepAndWakeStampedOnTheQueuesClock) {
  start();
  const Uptime asleep = now();
  logindAnnounces(true);
  clock_->advance(2500ms);  // awake time before the sleep and after it
  const Uptime awake = now();
  logindAnnounces(false);

  EXPECT_THAT(notices_->all(),
              ElementsAre(Notice{Kind::willSleep, asleep}, Notice{Kind::didWake, awake}));
  EXPECT_EQ(awake - asleep, 2500ms);
}

TEST_F(LogindPowerEventsTest, TellsTheFirstLitMonitorAfterASleepOnceAndStopsAsking) {
  start();
  logindAnnounces(true);
  const Uptime asleep = now();
  EXPECT_EQ(monitorAsked_.load(), 0) << "asked before a second had passed";

  clock_->advance(3s);
  EXPECT_EQ(monitorAsked_.load(), 3);
  EXPECT_THAT(notices_->all(), ElementsAre(Notice{Kind::willSleep, asleep}));

  monitorOff_ = false;
  clock_->advance(1s);
  EXPECT_EQ(monitorAsked_.load(), 4);
  clock_->advance(10s);
  EXPECT_EQ(monitorAsked_.load(), 4) << "still asking after the monitor came back";
  EXPECT_EQ(clock_->armedTimers(), 0u);

  logindAnnounces(false);
  EXPECT_THAT(notices_->all(), ElementsAre(Notice{Kind::willSleep, asleep},
                                           Notice{Kind::screensDidWake, asleep + 4s},
                                           Notice{Kind::didWake, asleep + 14s}));
}

// A still desktop costs nothing: the monitor is asked only from a sleep notice to the wake.
TEST_F(LogindPowerEventsTest, NeverAsksTheMonitorWhileAwake) {
  start();
  clock_->advance(10s);
  EXPECT_EQ(monitorAsked_.load(), 0);

  logindAnnounces(true);
  clock_->advance(2s);
  logindAnnounces(false);  // the monitor is still dark: the wake ends the asking all the same
  EXPECT_EQ(clock_->armedTimers(), 0u);
  clock_->advance(10s);
  EXPECT_EQ(monitorAsked_.load(), 2);
  EXPECT_EQ(clock_->armedTimers(), 0u);

  // The next sleep asks again, from the start. A monitor still lit while the machine prepares to
  // sleep is no wake: only one seen dark that lights up again is.
  logindAnnounces(true);
  monitorOff_ = false;
  clock_->advance(2s);
  EXPECT_EQ(monitorAsked_.load(), 4);
  monitorOff_ = true;
  clock_->advance(1s);
  monitorOff_ = false;
  clock_->advance(1s);
  EXPECT_EQ(monitorAsked_.load(), 6);
  std::vector<Kind> kinds;
  for (const Notice& notice : notices_->all()) kinds.push_back(notice.kind);
  EXPECT_THAT(kinds,
              ElementsAre(Kind::willSleep, Kind::didWake, Kind::willSleep, Kind::screensDidWake));
}

// logind may announce a sleep again before the wake (a sleep that was called off and asked for
// anew); the monitor is still asked once a second, not twice.
TEST_F(LogindPowerEventsTest, ASecondSleepNoticeKeepsOnePoll) {
  start();
  logindAnnounces(true);
  clock_->advance(500ms);
  logindAnnounces(true);
  clock_->advance(2500ms);
  EXPECT_EQ(monitorAsked_.load(), 3);
  EXPECT_EQ(clock_->armedTimers(), 1u);
}

TEST_F(LogindPowerEventsTest, WithoutMonitorPowerSavingNothingIsAsked) {
  start(/*monitorPowerKnown=*/false);
  logindAnnounces(true);
  EXPECT_EQ(clock_->armedTimers(), 0u);
  clock_->advance(5s);
  logindAnnounces(false);

  EXPECT_EQ(monitorAsked_.load(), 0);
  std::vector<Kind> kinds;
  for (const Notice& notice : notices_->all()) kinds.push_back(notice.kind);
  EXPECT_THAT(kinds, ElementsAre(Kind::willSleep, Kind::didWake));
}

TEST_F(LogindPowerEventsTest, IgnoresASignalOfTheWrongShape) {
  start();
  buses_.emitSignal(MockDesktopBuses::kLogindName, "org.freedesktop.login1.Manager",
                    "PrepareForSleep", std::string("yes"));
  ASSERT_TRUE(test::drain(*systemBus_, queue_));
  clock_->advance(3s);
  EXPECT_THAT(notices_->all(), IsEmpty());
  EXPECT_EQ(monitorAsked_.load(), 0);
}

TEST_F(LogindPowerEventsTest, TellsNothingAndAsksNothingOnceDestroyed) {
  start();
  logindAnnounces(true);
  clock_->advance(1s);
  ASSERT_EQ(monitorAsked_.load(), 1);

  events_.reset();  // from the test's thread, as an owner on another queue would
  clock_->advance(5s);
  logindAnnounces(false);
  logindAnnounces(true);
  clock_->advance(5s);

  EXPECT_EQ(monitorAsked_.load(), 1);
  EXPECT_EQ(clock_->armedTimers(), 0u);
  EXPECT_EQ(notices_->all().size(), 1u);
}

}  // namespace
}  // namespace orva
