/*
 * Checks a repeating beat in two layers: first the bare calculation of the next due time, from a
 * table, then a running timer on a serial queue. The timer tests run in virtual time: they move a
 * manual clock, let it settle, and then read the beat count that the timer's work raises on the
 * queue.
 */
#include "platform/dispatch/repeating_schedule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/dispatch/repeating_timer.h"
#include "platform/dispatch/serial_queue.h"
#include "support/manual_clock.h"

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

// With a last beat at 1000 ms and now at 1949 ms, the beats from 1100 to 1900 have gone by, so the
// next is 2000. A now of exactly 1100 still gives 1100, so a beat due at this very instant is not
// skipped.
INSTANTIATE_TEST_SUITE_P(Table, RepeatingScheduleNextDue,
                         testing::Values(ScheduleCase{"OnTime", 1000ms, 1000ms, 1100ms},
                                         ScheduleCase{"LateWithinTheBeat", 1000ms, 1060ms, 1100ms},
                                         ScheduleCase{"ExactlyOnTheNextBeat", 1000ms, 1100ms,
                                                      1100ms},
                                         ScheduleCase{"OneBeatMissed", 1000ms, 1150ms, 1200ms},
                                         ScheduleCase{"ManyBeatsMissed", 1000ms, 1949ms, 2000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// A timer on a queue of its own, in virtual time, counting its beats.
class RepeatingTimerTest : public testing::Test {
 protected:
  // The count goes up before `also` runs, so `also` sees a number that includes the current beat.
  RepeatingTimerRef start(Duration first, Duration interval, std::function<void()> also = {}) {
    return RepeatingTimer::start(queue, first, interval, [this, also] {
      ++beats;
      if (also) also();
    });
  }
  void advance(Duration by) {
    clock->advance(by);
    clock->settle();
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("test.timer", SerialQueue::QoS::utility, clock);
  // Raised by work on the queue and read by the test's thread, hence atomic.
  std::atomic<int> beats{0};
};

TEST_F(RepeatingTimerTest, BeatsFirstAfterItsDelayThenEveryIntervalUntilCancelled) {
  const auto timer = start(1s, 100ms);
  advance(999ms);
  EXPECT_EQ(beats, 0);
  advance(1ms);
  EXPECT_EQ(beats, 1);
  // One beat at 1 s, then ten more from 1.1 s to 2.0 s, the last falling exactly on the end of
  // this step: 11.
  advance(1s);
  EXPECT_EQ(beats, 11);
  timer->cancel();
  advance(1s);
  EXPECT_EQ(beats, 11);
}

TEST_F(RepeatingTimerTest, ABeatThatCancelsItsTimerIsTheLast) {
  // Declared before it is assigned so that the lambda can capture it by reference and cancel the
  // very timer that is running it.
  RepeatingTimerRef timer;
  timer = start(Duration::zero(), 100ms, [&] {
    if (beats == 3) timer->cancel();
  });
  advance(1s);
  EXPECT_EQ(beats, 3);
}

TEST_F(RepeatingTimerTest, ATimerNobodyKeepsStops) {
  // The returned reference is dropped at the end of this statement, before the first beat at 100
  // ms is due.
  start(100ms, 100ms);
  advance(1s);
  EXPECT_EQ(beats, 0);
}

}  // namespace
}  // namespace orva
