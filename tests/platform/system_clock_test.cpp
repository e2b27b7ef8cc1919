// The machine's own clocks and timers. These wait for real timers to fire, briefly; everything
// that only needs time to pass runs on the virtual clock instead.
#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/dispatch/serial_queue.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

class SystemClockTimers : public testing::TestWithParam<ClockKind> {};

TEST_P(SystemClockTimers, FireOnTheQueueAfterTheirDelay) {
  auto queue = SerialQueue::make("qba.test");
  const auto start = queue->clock().uptime();
  std::promise<bool> fired;
  queue->asyncAfter(
      30ms, [&] { fired.set_value(queue->isCurrent()); }, GetParam());
  auto result = fired.get_future();
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(result.get());
  EXPECT_GE(queue->clock().uptime() - start, 30ms);
}

TEST_P(SystemClockTimers, ACancelledTimerNeverRuns) {
  auto queue = SerialQueue::make("qba.test");
  std::atomic<bool> cancelledRan = false;
  std::promise<void> later;
  auto cancelled = queue->asyncAfter(
      20ms, [&] { cancelledRan = true; }, GetParam());
  queue->asyncAfter(
      60ms, [&] { later.set_value(); }, GetParam());
  cancelled->cancel();
  ASSERT_EQ(later.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(cancelledRan);
}

INSTANTIATE_TEST_SUITE_P(Clocks, SystemClockTimers,
                         testing::Values(ClockKind::uptime, ClockKind::continuous, ClockKind::wall),
                         [](const auto& info) {
                           switch (info.param) {
                             case ClockKind::uptime: return "Uptime";
                             case ClockKind::continuous: return "Continuous";
                             case ClockKind::wall: return "Wall";
                           }
                           return "Unknown";
                         });

// Uptime timers are set from the thread that asks, not from the timer thread: many threads
// setting and cancelling them at once lose none and run none that was cancelled.
TEST(SystemClock, UptimeTimersSetFromManyThreadsAtOnceAllFireOnTheirQueues) {
  constexpr int kThreads = 8;
  constexpr int kTimersEach = 50;
  std::vector<SerialQueueRef> queues;
  for (int index = 0; index < kThreads; ++index) queues.push_back(SerialQueue::make("qba.test"));
  std::atomic<int> fired = 0;
  std::atomic<int> cancelledRan = 0;
  std::atomic<int> offQueue = 0;
  std::vector<std::thread> setters;
  for (int index = 0; index < kThreads; ++index) {
    setters.emplace_back([&, queue = queues[static_cast<std::size_t>(index)]] {
      for (int timer = 0; timer < kTimersEach; ++timer) {
        queue->asyncAfter(std::chrono::milliseconds(timer % 5), [&, queue] {
          if (!queue->isCurrent()) ++offQueue;
          ++fired;
        });
        // Far enough out that a setter descheduled on a busy machine still cancels in time.
        queue->asyncAfter(200ms, [&] { ++cancelledRan; })->cancel();
      }
    });
  }
  for (auto& setter : setters) setter.join();
  const auto giveUp = std::chrono::steady_clock::now() + 5s;
  while (fired < kThreads * kTimersEach && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(1ms);
  }
  // Past the cancelled timers' deadline too.
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(fired, kThreads * kTimersEach);
  EXPECT_EQ(offQueue, 0);
  EXPECT_EQ(cancelledRan, 0);
}

TEST(SystemClock, TheContinuousClockIsNeverBehindUptime) {
  const auto clock = systemClock();
  // Uptime is read first: read second, it would be later than the continuous reading by the time
  // between the two reads, which is all the two clocks differ by on a machine that never slept.
  const auto uptime = clock->uptime().time_since_epoch();
  EXPECT_GE(clock->continuous().time_since_epoch(), uptime);
}

}  // namespace
}  // namespace orva
