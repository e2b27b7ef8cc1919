/*
 * Checks LogindSleepDelay against a mock logind on a private system bus. The tests take and
 * release the delay, then compare held() with the list of inhibitors the mock reports, so the
 * object's own view and the bus's view are both covered. A lock that should be gone is polled for
 * with eventually, because the bus side can learn of the end a moment after the call returns. The
 * last test runs without logind and looks at the log and the elapsed time instead.
 */
#include "platform/power/logind_sleep_delay.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "mock_desktop_buses.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::MockDesktopBuses;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

const std::string kWhy = "finishing work before sleep";

// The entry the mock should list for one hold: what is blocked, who asks, why, and the mode. Mode
// "delay" only postpones a sleep, where "block" would forbid it.
MockDesktopBuses::Inhibitor sleepDelay(const std::string& why) {
  return {"sleep", LogindSleepDelay::kApplicationName, why, "delay"};
}

// Quick to give up, so a broken system costs the tests little time.
LogindSleepDelay::Options quickOptions() {
  LogindSleepDelay::Options options;
  options.callTimeout = 300ms;
  return options;
}

// Member order matters: buses_ points DBUS_SYSTEM_BUS_ADDRESS at its own bus while it is built, so
// it must exist before delay_ can look for logind. Destruction runs the other way, and the delay
// goes while its bus is still up.
class LogindSleepDelayTest : public testing::Test {
 protected:
  bool logindHoldsNothing() { return buses_.logindInhibitors().empty(); }

  MockDesktopBuses buses_{{.logind = true, .screenSaver = false}};
  std::unique_ptr<LogindSleepDelay> delay_ = std::make_unique<LogindSleepDelay>(quickOptions());
};

TEST_F(LogindSleepDelayTest, HoldsADelayLockUntilRelease) {
  ASSERT_THAT(buses_.logindInhibitors(), IsEmpty());
  EXPECT_FALSE(delay_->held());

  delay_->hold(kWhy);
  EXPECT_TRUE(delay_->held());
  EXPECT_THAT(buses_.logindInhibitors(), ElementsAre(sleepDelay(kWhy)));

  delay_->release();
  EXPECT_FALSE(delay_->held());
  EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); }));

  // Held again after a release, as for the next sleep.
  delay_->hold("again");
  EXPECT_TRUE(delay_->held());
  EXPECT_THAT(buses_.logindInhibitors(), ElementsAre(sleepDelay("again")));
}

TEST_F(LogindSleepDelayTest, ASecondHoldTakesNoSecondLockAndOneReleaseEndsIt) {
  delay_->hold(kWhy);
  // The list still shows the first reason afterwards: a hold while held neither replaces the lock
  // nor adds to a count.
  delay_->hold("another reason");
  EXPECT_THAT(buses_.logindInhibitors(), ElementsAre(sleepDelay(kWhy)));

  delay_->release();
  EXPECT_FALSE(delay_->held());
  EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); }));
  delay_->release();  // not held: nothing to do
  EXPECT_FALSE(delay_->held());
}

TEST_F(LogindSleepDelayTest, EndingTheDelayLetsSleepGoOn) {
  delay_->hold(kWhy);
  ASSERT_THAT(buses_.logindInhibitors(), SizeIs(1));
  // Destroyed while holding, with no release() before it.
  delay_.reset();
  EXPECT_TRUE(test::eventually([&] { return logindHoldsNothing(); }));
}

// Without logind the machine simply sleeps on time: nothing is held, the log hears of it once
// (a notice: no fault of ours), and no call waits past its bound.
TEST(LogindSleepDelayWithoutLogindTest, HoldsNothingAndSaysSoOnce) {
  const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // Copied, because the setenv calls below may invalidate the pointer getenv returned.
  const std::optional<std::string> savedAddress =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  test::TempDir nowhere;
  const std::string noBus = "unix:path=" + (nowhere / "no-bus").string();
  struct Case {
    const char* name;
    std::optional<MockDesktopBuses::Services> buses;  // none: no system bus at all
  };
  const Case cases[] = {
      {"a system bus without logind", MockDesktopBuses::Services{false, false}},
      {"no system bus", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<MockDesktopBuses> buses;
    if (c.buses) {
      // Building the buses redirects the address, and their end at the close of this round puts it
      // back before the next case sets its own.
      buses = std::make_unique<MockDesktopBuses>(*c.buses);
    } else {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", noBus.c_str(), 1);
    }
    test::LogCapture log;
    const auto started = std::chrono::steady_clock::now();
    LogindSleepDelay delay(quickOptions());
    for (int sleep = 0; sleep < 3; ++sleep) {
      delay.hold(kWhy);
      EXPECT_FALSE(delay.held());
      delay.release();
    }
    // Three holds that each used up the 300 ms limit would take 0.9 s, which leaves room below 2
    // s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // One message for three rounds of hold and release; each case has a new delay and a new
    // capture, so the count starts afresh.
    EXPECT_THAT(log.messages(LogCategory::power), SizeIs(1));
    for (const LogRecord& record : log.records()) EXPECT_EQ(record.level, LogLevel::notice);
  }
  if (savedAddress) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", savedAddress->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace orva
