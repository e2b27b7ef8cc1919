// Keeping the computer awake, and its sleep and wake, against logind and UPower on a system bus
// of the test's own and the desktop's suspend inhibitions on a session bus of its own
// (python3-dbusmock).

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string>
#include <utility>
#include <vector>

#include "bus_inbox.h"
#include "mock_desktop_buses.h"
#include "platform/bus/bus_watcher.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/power/logind_power_events.h"
#include "platform/power/logind_sleep_delay.h"
#include "platform/power/system_power_management.h"
#include "remote/outside_power.h"
#include "remote/sleep_wake_notices.h"
#include "support/log_capture.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::Inbox;
using test::MockDesktopBuses;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

constexpr auto kCallBound = 300ms;

const MockDesktopBuses::Inhibitor kOutsideWait{"idle", "ORVA", "ORVA outside wait", "block"};
const MockDesktopBuses::Inhibitor kSleepDelay{"sleep", "ORVA", SleepWakeNotices::kDelayReason,
                                              "delay"};

constexpr std::string_view kUnknownSource = "power source not known, counted as the adapter";

BusWatcher::Options busOptions(BusWatcher::Bus bus) {
  BusWatcher::Options options;
  options.bus = bus;
  options.callTimeout = kCallBound;
  options.logCategory = LogCategory::power;
  return options;
}

BusWatcher::Options systemBusOptions() { return busOptions(BusWatcher::Bus::system); }

// The buses, and the power of the remote-access controller on a main queue of the test's own.
class OutsidePowerBusTest : public testing::Test {
 protected:
  ~OutsidePowerBusTest() override { powerGoes(); }

  void start(std::optional<MockDesktopBuses::UPower> upower,
             MockDesktopBuses::Services services = {.logind = true, .screenSaver = false},
             std::optional<MockDesktopBuses::Portal> portal = std::nullopt) {
    buses_.emplace(services, portal, upower);
    makePower();
    ASSERT_TRUE(drained());
  }

  void makePower() {
    systemBus_ = std::make_shared<BusWatcher>(SerialQueue::make("test.bus"), systemBusOptions());
    sessionBus_ = std::make_shared<BusWatcher>(SerialQueue::make("test.session-bus"),
                                               busOptions(BusWatcher::Bus::session));
    SystemPowerManagement::Options options;
    options.callTimeout = kCallBound;
    main_->sync([&] {
      power_ = std::make_unique<OutsidePower>(
          std::make_shared<SystemPowerManagement>(systemBus_, sessionBus_, main_, options));
      // What the controller does when the power source changes.
      power_->onChange = [this] {
        ++changes_;
        power_->update(true, true);
      };
    });
  }

  // Once the main queue has heard everything the bus sent so far.
  bool drained() { return test::drain(*systemBus_, main_); }

  void update(bool featureOn, bool reachable) {
    main_->sync([&] { power_->update(featureOn, reachable); });
  }
  bool onBattery() {
    return main_->sync([&] { return power_->onBattery(); });
  }
  std::uint32_t assertion() {
    return main_->sync([&] { return power_->assertion(); });
  }
  void powerGoes() {
    main_->sync([&] { power_.reset(); });
  }
  bool logindHoldsNothing() { return buses_->logindInhibitors().empty(); }
  // The power log's lines that begin so; the bus watcher's own lines go there too.
  std::vector<std::string> powerLines(std::string_view beginning) {
    auto lines = log_.messages(LogCategory::power);
    std::erase_if(lines, [&](const std::string& line) { return !line.starts_with(beginning); });
    return lines;
  }

  test::LogCapture log_;
  std::optional<MockDesktopBuses> buses_;
  SerialQueueRef main_ = SerialQueue::make("test.main");
  std::shared_ptr<BusWatcher> systemBus_;
  std::shared_ptr<BusWatcher> sessionBus_;
  std::unique_ptr<OutsidePower> power_;
  int changes_ = 0;  // on the main queue
};

TEST_F(OutsidePowerBusTest, ListsOneIdleBlockLockWhileHeldAndNoneAfter) {
  start(MockDesktopBuses::UPower{.onBattery = false});
  ASSERT_THAT(buses_->logindInhibitors(), IsEmpty());

  update(true, true);
  update(true, true);
  EXPECT_NE(assertion(), 0u);
  EXPECT_THAT(buses_->logindInhibitors(), ElementsAre(kOutsideWait));

  update(true, false);
  EXPECT_EQ(assertion(), 0u);
  EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); }));

  update(true, true);
  EXPECT_THAT(buses_->logindInhibitors(), ElementsAre(kOutsideWait));
  powerGoes();
  EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); }));
}

TEST_F(OutsidePowerBusTest, FollowsUPowerFromBatteryToAdapterAndBack) {
  start(MockDesktopBuses::UPower{.onBattery = false});
  update(true, true);
  ASSERT_THAT(buses_->logindInhibitors(), ElementsAre(kOutsideWait));

  buses_->setOnBattery(true);
  ASSERT_TRUE(drained());
  EXPECT_TRUE(onBattery());
  EXPECT_EQ(assertion(), 0u);
  EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); }));

  buses_->setOnBattery(false);
  ASSERT_TRUE(drained());
  EXPECT_FALSE(onBattery());
  EXPECT_THAT(buses_->logindInhibitors(), ElementsAre(kOutsideWait));
  EXPECT_EQ(main_->sync([&] { return changes_; }), 2);
}

TEST_F(OutsidePowerBusTest, ReadsTheBatteryAtStart) {
  start(MockDesktopBuses::UPower{.onBattery = true});
  // UPower answers in its own time; the bus itself answers first.
  EXPECT_TRUE(test::eventually([&] { return onBattery(); }));
  update(true, true);
  EXPECT_EQ(assertion(), 0u);
  EXPECT_THAT(buses_->logindInhibitors(), IsEmpty());
  EXPECT_THAT(powerLines("power source"), ElementsAre("power source: battery"));
}

TEST_F(OutsidePowerBusTest, WithoutUPowerTheComputerIsOnItsAdapter) {
  start(std::nullopt);
  EXPECT_TRUE(test::eventually([&] { return !powerLines(kUnknownSource).empty(); }));
  EXPECT_FALSE(onBattery());
  update(true, true);
  EXPECT_THAT(buses_->logindInhibitors(), ElementsAre(kOutsideWait));
  EXPECT_THAT(powerLines(kUnknownSource), SizeIs(1));
  EXPECT_THAT(powerLines("power source:"), IsEmpty());
}

// A daemon that hangs costs the host the bound of one call, and leaves it on its adapter with
// nothing held.
TEST_F(OutsidePowerBusTest, ServicesThatNeverAnswerDelayTheHostByTheBoundOnly) {
  buses_.emplace(MockDesktopBuses::Services{.logind = true, .screenSaver = false}, std::nullopt,
                 MockDesktopBuses::UPower{.onBattery = true});
  buses_->stopAnswering(MockDesktopBuses::kUPowerName);
  buses_->stopAnswering(MockDesktopBuses::kLogindName);

  const auto started = std::chrono::steady_clock::now();
  makePower();
  update(true, true);
  update(true, true);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 2 * kCallBound) << "the lock was not asked for at each update";
  EXPECT_LT(took, 2 * kCallBound + 1s);
  EXPECT_EQ(assertion(), 0u);
  const auto refusals = powerLines("could not hold off idle sleep: ");
  EXPECT_THAT(refusals, SizeIs(2));
  for (const LogRecord& record : log_.records()) {
    if (record.message.starts_with("could not hold off")) {
      EXPECT_EQ(record.level, LogLevel::error);
    }
  }

  // UPower's silence ends as the adapter, once the watcher's own bound has passed.
  EXPECT_TRUE(test::eventually([&] { return !powerLines(kUnknownSource).empty(); }));
  EXPECT_FALSE(onBattery());
}

// The desktop's power manager suspends by its own timer and asks the session's inhibitors: a
// hold takes one inhibition from the first service the desktop offers, with the suspend flag
// alone, besides logind's idle lock.
struct DesktopCase {
  const char* name;
  bool portal, gnomeSession, powerManagement;
  std::vector<MockDesktopBuses::DesktopInhibit> whileHeld;
};

constexpr std::uint32_t kSuspendFlag = 4;
constexpr const char* kReason = "ORVA outside wait";

const DesktopCase kDesktopCases[] = {
    {"all three: the portal's",
     true,
     true,
     true,
     {{MockDesktopBuses::kPortalName, kSuspendFlag, kReason}}},
    {"no portal: the GNOME session manager's",
     false,
     true,
     true,
     {{MockDesktopBuses::kGnomeSessionName, kSuspendFlag, kReason}}},
    {"the older service alone",
     false,
     false,
     true,
     {{MockDesktopBuses::kPowerManagementName, 0, kReason}}},
    {"none: logind's lock alone", false, false, false, {}},
};

class OutsidePowerDesktopTest : public OutsidePowerBusTest,
                                public testing::WithParamInterface<DesktopCase> {
 protected:
  void startDesktop(const DesktopCase& c) {
    start(MockDesktopBuses::UPower{.onBattery = false},
          {.logind = true,
           .screenSaver = false,
           .gnomeSession = c.gnomeSession,
           .powerManagement = c.powerManagement},
          c.portal ? std::optional(MockDesktopBuses::Portal{.inhibit = true}) : std::nullopt);
  }

  bool desktopHolds(const std::vector<MockDesktopBuses::DesktopInhibit>& expected) {
    return test::eventually([&] { return buses_->desktopInhibits() == expected; });
  }
};

TEST_P(OutsidePowerDesktopTest, AHoldTakesTheFirstDesktopServiceAndGivesItBack) {
  const DesktopCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startDesktop(c));
  update(true, true);
  EXPECT_THAT(buses_->logindInhibitors(), ElementsAre(kOutsideWait)) << c.name;
  EXPECT_TRUE(desktopHolds(c.whileHeld)) << c.name;
  ASSERT_TRUE(test::drain(*sessionBus_, main_));
  EXPECT_EQ(buses_->desktopInhibits(), c.whileHeld) << c.name << ": one inhibition, no more";

  update(false, true);
  EXPECT_TRUE(desktopHolds({})) << c.name;
  EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); })) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Desktops, OutsidePowerDesktopTest, testing::ValuesIn(kDesktopCases));

// However the hold ends, the desktop's inhibition goes with it.
TEST_F(OutsidePowerBusTest, EveryEndOfTheHoldGivesTheDesktopsInhibitionBack) {
  const std::vector<std::pair<const char*, std::function<void()>>> ends = {
      {"access from outside switched off", [&] { update(false, true); }},
      {"the computer not reachable", [&] { update(true, false); }},
      {"on battery",
       [&] {
         buses_->setOnBattery(true);
         ASSERT_TRUE(drained());
       }},
      {"the host quits", [&] { powerGoes(); }},
  };
  const MockDesktopBuses::DesktopInhibit held{MockDesktopBuses::kPortalName, kSuspendFlag, kReason};
  for (const auto& [name, end] : ends) {
    powerGoes();
    buses_.reset();
    ASSERT_NO_FATAL_FAILURE(start(MockDesktopBuses::UPower{.onBattery = false},
                                  {.logind = true, .screenSaver = false},
                                  MockDesktopBuses::Portal{.inhibit = true}));
    update(true, true);
    ASSERT_TRUE(test::eventually([&] { return buses_->desktopInhibits().size() == 1; })) << name;
    EXPECT_EQ(buses_->desktopInhibits().front(), held) << name;

    end();
    EXPECT_TRUE(test::eventually([&] { return buses_->desktopInhibits().empty(); })) << name;
    EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); })) << name;
  }
}

// A hold let go before the desktop answered still gives the inhibition back once it is granted.
TEST_F(OutsidePowerBusTest, AHoldEndedBeforeTheDesktopAnsweredLeavesNothingHeld) {
  ASSERT_NO_FATAL_FAILURE(start(MockDesktopBuses::UPower{.onBattery = false},
                                {.logind = true, .screenSaver = false},
                                MockDesktopBuses::Portal{.inhibit = true}));
  main_->sync([&] {
    power_->update(true, true);
    power_->update(false, true);
  });
  // The grant reaches the main queue before this answer, and the give-back is asked for there.
  ASSERT_TRUE(test::drain(*sessionBus_, main_));
  EXPECT_EQ(buses_->portalInhibitCalls(), 1u);
  ASSERT_TRUE(test::drain(*sessionBus_, main_));
  EXPECT_THAT(buses_->desktopInhibits(), IsEmpty());
}

// A plain window manager offers none of the services: logind's lock holds alone, said once.
TEST_F(OutsidePowerBusTest, WithoutAnyDesktopServiceLogindsLockHoldsAloneAndItIsSaidOnce) {
  ASSERT_NO_FATAL_FAILURE(start(MockDesktopBuses::UPower{.onBattery = false}));
  constexpr std::string_view kNone = "no desktop service holds off its suspend";
  for (int round = 0; round < 2; ++round) {
    update(true, true);
    EXPECT_THAT(buses_->logindInhibitors(), ElementsAre(kOutsideWait));
    EXPECT_TRUE(test::eventually([&] { return !powerLines(kNone).empty(); }));
    update(false, true);
    EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); }));
  }
  ASSERT_TRUE(test::drain(*sessionBus_, main_));
  EXPECT_THAT(powerLines(kNone), SizeIs(1));
  for (const LogRecord& record : log_.records()) {
    if (record.message.starts_with(kNone)) {
      EXPECT_EQ(record.level, LogLevel::notice);
    }
  }
}

// The steps of the remote-access controller around a sleep, with logind's delay lock. Each step
// waits on the main queue until the test has looked at what logind holds meanwhile.
class SleepWakeBusTest : public testing::Test {
 protected:
  SleepWakeBusTest() {
    LogindSleepDelay::Options delay;
    delay.callTimeout = kCallBound;
    main_->sync([&] {
      notices_ = std::make_unique<SleepWakeNotices>(
          std::make_shared<LogindPowerEvents>(systemBus_, SerialQueue::make("test.power"),
                                              quietMonitor()),
          std::make_shared<LogindSleepDelay>(delay), main_);
    });
  }
  ~SleepWakeBusTest() override {
    goOn_.release(8);  // a step still waiting, after a failure
    main_->sync([&] { notices_.reset(); });
  }

  static LogindPowerEvents::Options quietMonitor() {
    LogindPowerEvents::Options options;
    options.monitorPowerKnown = [] { return false; };
    options.monitorOff = [] { return false; };
    return options;
  }

  void listen() {
    main_->sync([&] {
      notices_->listen({
          .willSleep = [this] { stepRuns("will sleep"); },
          .didWake = [this] { stepRuns("did wake"); },
      });
    });
    ASSERT_TRUE(test::drain(*systemBus_, main_));
  }
  void stepRuns(const std::string& name) {
    steps_->add({name, main_->isCurrent()});
    EXPECT_TRUE(goOn_.try_acquire_for(10s)) << name << " was never let go on";
  }
  // Returns once the step has begun; it goes on when letStepGoOn() says so.
  std::vector<std::pair<std::string, bool>> stepsBegun(std::size_t count) {
    return steps_->waitFor(count);
  }
  void letStepGoOn() { goOn_.release(); }

  MockDesktopBuses buses_{{.logind = true, .screenSaver = false}};
  std::shared_ptr<BusWatcher> systemBus_ =
      std::make_shared<BusWatcher>(SerialQueue::make("test.bus"), systemBusOptions());
  SerialQueueRef main_ = SerialQueue::make("test.main");
  std::shared_ptr<Inbox<std::pair<std::string, bool>>> steps_ =
      std::make_shared<Inbox<std::pair<std::string, bool>>>();
  std::counting_semaphore<8> goOn_{0};
  std::unique_ptr<SleepWakeNotices> notices_;
};

TEST_F(SleepWakeBusTest, StepsRunOnTheMainQueueInOrderWithSleepDelayedUntilTheFirstIsDone) {
  using Step = std::pair<std::string, bool>;  // its name, and whether it ran on the main queue
  listen();
  EXPECT_THAT(buses_.logindInhibitors(), ElementsAre(kSleepDelay));

  buses_.prepareForSleep(true);
  ASSERT_THAT(stepsBegun(1), ElementsAre(Step{"will sleep", true}));
  EXPECT_THAT(buses_.logindInhibitors(), ElementsAre(kSleepDelay));
  letStepGoOn();
  EXPECT_TRUE(test::eventually([&] { return buses_.logindInhibitors().empty(); }));

  buses_.prepareForSleep(false);
  ASSERT_THAT(stepsBegun(2), ElementsAre(Step{"will sleep", true}, Step{"did wake", true}));
  // Taken again before the step, for the next sleep.
  EXPECT_THAT(buses_.logindInhibitors(), ElementsAre(kSleepDelay));
  letStepGoOn();

  main_->sync([&] { notices_.reset(); });
  EXPECT_TRUE(test::eventually([&] { return buses_.logindInhibitors().empty(); }));
  EXPECT_THAT(steps_->all(), SizeIs(2));
}

}  // namespace
}  // namespace orva
