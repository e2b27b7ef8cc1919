/*
 * Checks the arithmetic that gives a repeating timer its next due time, from the last due time,
 * the interval and the present. Only times passed in are used, so nothing waits on a clock.
 */
#include "platform/dispatch/repeating_schedule.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orva {
namespace {

using namespace std::chrono_literals;

struct ScheduleCase {
  const char* name;
  Duration last;  // since an arbitrary start
  Duration now;
  Duration expected;
};

class RepeatingScheduleNextDue : public testing::TestWithParam<ScheduleCase> {};

// A 100 ms beat whose last due time was `last`.
TEST_P(RepeatingScheduleNextDue, KeepsToTheBeatAndSkipsWhatWasMissed) {
  const auto& c = GetParam();
  const Uptime start{};
  EXPECT_EQ(RepeatingSchedule::nextDue(start + c.last, 100ms, start + c.now), start + c.expected);
}

// The result is the first beat after `last` that is not before `now`. At 1150 the beat of 1100 is
// dropped and 1200 is next, not 1250, so lateness does not shift the beat; at exactly 1100 that
// beat is still due.
INSTANTIATE_TEST_SUITE_P(Table, RepeatingScheduleNextDue,
                         testing::Values(ScheduleCase{"OnTime", 1000ms, 1000ms, 1100ms},
                                         ScheduleCase{"LateWithinTheBeat", 1000ms, 1060ms, 1100ms},
                                         ScheduleCase{"ExactlyOnTheNextBeat", 1000ms, 1100ms,
                                                      1100ms},
                                         ScheduleCase{"OneBeatMissed", 1000ms, 1150ms, 1200ms},
                                         ScheduleCase{"ManyBeatsMissed", 1000ms, 1949ms, 2000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
