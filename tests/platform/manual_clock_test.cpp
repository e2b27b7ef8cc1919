#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include "platform/dispatch/reference_date.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

struct Readings {
  Uptime uptime;
  ContinuousTime continuous;
  Date date;

  static Readings of(const Clock& clock) {
    return {clock.uptime(), clock.continuous(), clock.now()};
  }
};

TEST(ManualClock, ASimulatedSleepMovesTheContinuousClockAndTheDateButNotUptime) {
  test::ManualClock clock;
  const auto before = Readings::of(clock);

  clock.sleep(8h);
  const auto afterSleep = Readings::of(clock);
  EXPECT_EQ(afterSleep.uptime - before.uptime, 0s);
  EXPECT_EQ(afterSleep.continuous - before.continuous, 8h);
  EXPECT_EQ(afterSleep.date - before.date, 8h);

  clock.advance(1s);
  const auto afterWake = Readings::of(clock);
  EXPECT_EQ(afterWake.uptime - afterSleep.uptime, 1s);
  EXPECT_EQ(afterWake.continuous - afterSleep.continuous, 1s);
  // What slept is seen as the gap between the two boot clocks.
  EXPECT_EQ((afterWake.continuous - before.continuous) - (afterWake.uptime - before.uptime), 8h);
}

TEST(ManualClock, SettingTheDateMovesOnlyTheDate) {
  test::ManualClock clock;
  const auto before = Readings::of(clock);
  clock.setDate(before.date - 24h);
  const auto after = Readings::of(clock);
  EXPECT_EQ(after.uptime, before.uptime);
  EXPECT_EQ(after.continuous, before.continuous);
  EXPECT_EQ(before.date - after.date, 24h);
}

TEST(ReferenceDate, CountsSecondsFromTheStartOf2001) {
  EXPECT_EQ(referenceDate().time_since_epoch(), 978'307'200s);
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(Date(978'307'200s + 1500ms)), 1.5);
  EXPECT_EQ(dateFromSecondsSinceReferenceDate(-1.0), Date(978'307'199s));
  const auto date = dateFromSecondsSinceReferenceDate(786'000'000.25);
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(date), 786'000'000.25);
}

}  // namespace
}  // namespace orva
