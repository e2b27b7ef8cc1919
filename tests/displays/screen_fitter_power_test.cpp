#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bus_inbox.h"
#include "displays/screen_fitter.h"
#include "mock_desktop_buses.h"
#include "platform/bus/bus_watcher.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/power/logind_power_events.h"
#include "platform/power/logind_sleep_delay.h"
#include "screen_fitter_fixture.h"
#include "values/fit_status.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::FitterPost;
using test::MockDesktopBuses;
using testing::AllOf;
using testing::ElementsAre;
using testing::Field;
using testing::IsEmpty;
using testing::Optional;
using testing::UnorderedElementsAre;

BusWatcher::Options systemBusOptions() {
  BusWatcher::Options options;
  options.bus = BusWatcher::Bus::system;
  options.callTimeout = 1s;
  return options;
}

auto sleepDelayLock() {
  return AllOf(Field(&MockDesktopBuses::Inhibitor::what, "sleep"),
               Field(&MockDesktopBuses::Inhibitor::who, LogindSleepDelay::kApplicationName),
               Field(&MockDesktopBuses::Inhibitor::mode, "delay"));
}

auto endedFor(const Uuid& session, FitStatus::State state) {
  return AllOf(Field(&FitterPost::name, ScreenFitter::kEnded),
               Field(&FitterPost::session, Optional(session)),
               Field(&FitterPost::state, Optional(static_cast<std::uint8_t>(state))));
}

auto nothingFitted() {
  return AllOf(Field(&FitterPost::name, ScreenFitter::kChanged),
               Field(&FitterPost::hadObject, false));
}

// The fitter on simulated displays, hearing sleep and wake from a mock systemd-logind on a system
// bus of the test's own and holding sleep back through logind's delay lock.
class ScreenFitterOverLogind : public test::ScreenFitterTest {
 protected:
  ScreenFitterOverLogind() {
    LogindPowerEvents::Options options;
    // No X server here: sleep and wake are logind's word alone.
    options.monitorPowerKnown = [] { return false; };
    logindPower = std::make_shared<LogindPowerEvents>(systemBus, powerQueue, options);
    LogindSleepDelay::Options delayOptions;
    delayOptions.callTimeout = 1000ms;
    logindDelay = std::make_shared<LogindSleepDelay>(delayOptions);
    // In place of the fixture's, which hears sleep from the test and holds back nothing.
    useFitter(ScreenFitter::Scope::mainOnly, logindPower, logindDelay);
  }

  void SetUp() override {
    // The fitter hears power from its first request on; the phone of the panel's shape needs no
    // fit.
    ASSERT_EQ(fit(owner, {1512, 982}), ScreenFitPolicy::Outcome::notNeeded());
    ASSERT_TRUE(test::drain(*systemBus, powerQueue)) << "the system bus did not answer";
  }

  void TearDown() override {
    test::ScreenFitterTest::TearDown();
    // The logind parts go before the buses they talk to.
    fitter.reset();
    logindPower.reset();
    logindDelay.reset();
  }

  // Returns once the fitter has done all that the notice made it do without time passing.
  void logindAnnounces(bool sleeping) {
    buses.emitSignal(MockDesktopBuses::kLogindName, "org.freedesktop.login1.Manager",
                     "PrepareForSleep", sleeping);
    ASSERT_TRUE(test::drain(*systemBus, powerQueue));
    clock->settle();
  }

  std::vector<MockDesktopBuses::Inhibitor> locks() { return buses.logindInhibitors(); }
  // The fitter heard the sleep: it says so once per sleep.
  bool heardSleep() { return logged("Mac going to sleep"); }
  // Awake, a request is fitted and not refused.
  bool fitsAgain() { return fit(owner) == ScreenFitPolicy::Outcome::fitted({2128, 982}); }
  // The fitter's notifications from the `from`th on.
  std::vector<FitterPost> postsFrom(std::size_t from) {
    const auto all = postsSeen();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
  }

  MockDesktopBuses buses{{.logind = true, .screenSaver = false}};
  std::shared_ptr<BusWatcher> systemBus =
      std::make_shared<BusWatcher>(SerialQueue::make("test.bus"), systemBusOptions());
  SerialQueueRef powerQueue =
      SerialQueue::make("test.power", SerialQueue::QoS::userInitiated, clock);
  std::shared_ptr<LogindPowerEvents> logindPower;
  std::shared_ptr<LogindSleepDelay> logindDelay;
};

TEST_F(ScreenFitterOverLogind, SleepWaitsUntilTheStandingFitIsPutBack) {
  EXPECT_THAT(locks(), IsEmpty()) << "held before any fit stood";
  const auto virtualID = fitThroughTheFitter(owner);
  EXPECT_THAT(locks(), ElementsAre(sleepDelayLock()));
  const auto afterFit = postsSeen().size();
  // The put-back sees the virtual display leave the list only after a while.
  services->setFaults({.slow = 800ms});

  logindAnnounces(true);
  EXPECT_THAT(postsFrom(afterFit), ElementsAre(endedFor(owner, FitStatus::State::offByMac)));
  // The put-back waits to see its display go, and sleep waits for it all along.
  EXPECT_THAT(online(), UnorderedElementsAre(kBuiltIn, virtualID));
  EXPECT_THAT(locks(), ElementsAre(sleepDelayLock()));

  for (int step = 0; step < 500 && !logged("put back: as before"); ++step) pass(10ms);
  EXPECT_THAT(online(), ElementsAre(kBuiltIn));
  EXPECT_THAT(services->virtualDisplays(), IsEmpty());
  EXPECT_TRUE(logged("put back: as before"));
  EXPECT_THAT(postsFrom(afterFit),
              ElementsAre(endedFor(owner, FitStatus::State::offByMac), nothingFitted()));
  EXPECT_TRUE(test::eventually([&] { return locks().empty(); }))
      << "sleep still held back after the put-back";

  // Waking brings back neither the fit nor the lock.
  logindAnnounces(false);
  pass(10s);
  EXPECT_THAT(locks(), IsEmpty());
  EXPECT_THAT(online(), ElementsAre(kBuiltIn));
  EXPECT_THAT(postsFrom(afterFit), testing::SizeIs(2));
  EXPECT_TRUE(fitsAgain()) << "still asleep after the wake";
}

TEST_F(ScreenFitterOverLogind, WithoutAFitSleepIsNotHeldBackAndTheFitAfterTheWakeHoldsItAgain) {
  logindAnnounces(true);
  ASSERT_TRUE(heardSleep()) << "logind's sleep notice never reached the fitter";
  EXPECT_THAT(locks(), IsEmpty());
  EXPECT_THAT(postsSeen(), IsEmpty());
  EXPECT_EQ(services->restores(), 0) << "nothing stood, so nothing is put back";

  logindAnnounces(false);
  EXPECT_THAT(locks(), IsEmpty());

  ASSERT_TRUE(fitsAgain()) << "logind's wake notice never reached the fitter";
  EXPECT_THAT(locks(), ElementsAre(sleepDelayLock()));
}

}  // namespace
}  // namespace orva
