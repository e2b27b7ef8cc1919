/*
 * Checks a serial queue in two parts: the order and exclusivity of posted work together with the
 * queue's lifetime, and then its delayed work, driven by a manual clock. Many tests collect
 * results in plain containers that only queue work touches, and fetch them with a sync, which
 * waits for what was posted earlier. The timer tests share a fixture whose queue is built on the
 * manual clock, so deadlines are reached by moving that clock and not by waiting.
 */
#include "platform/dispatch/serial_queue.h"

#include <gmock/gmock.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

TEST(SerialQueue, RunsWorkOneAtATimeInPostingOrderFromManyThreads) {
  auto queue = SerialQueue::make("qba.test");
  std::vector<int> seen;  // touched only on the queue: a data race would show under the sanitizers
  int running = 0;
  int overlaps = 0;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        // The value carries both the poster and its position: 1203 is poster 2, item 203, since
        // 1203 / 500 is 2. It is computed when posting and stored in the lambda, because `i`
        // changes afterwards.
        queue->async([&, value = t * kPerThread + i] {
          // A plain int is enough: if two items overlapped, the second would raise it to 2 and be
          // counted.
          if (++running != 1) ++overlaps;
          seen.push_back(value);
          --running;
        });
      }
    });
  }
  for (auto& poster : posters) poster.join();
  // Serves as a barrier. The posters are joined, so all 2000 items are ahead of this empty one,
  // and once it returns this thread may read the results.
  queue->sync([] {});

  EXPECT_EQ(overlaps, 0);
  ASSERT_EQ(seen.size(), size_t{kThreads * kPerThread});
  // Each poster's own items keep their order.
  for (int t = 0; t < kThreads; ++t) {
    // Only the order within one poster is fixed; how the posters interleave is free. Starting at
    // -1 lets poster 0's first value, 0, pass the comparison.
    int last = -1;
    for (int value : seen) {
      if (value / kPerThread != t) continue;
      EXPECT_GT(value, last);
      last = value;
    }
  }
}

TEST(SerialQueue, SyncWaitsForEarlierWorkAndReturnsTheResult) {
  auto queue = SerialQueue::make("qba.test");
  std::vector<std::string> order;
  std::promise<void> release;
  auto gate = release.get_future().share();
  // Holds the queue until the releaser thread sets the promise, so the sync below can arrive while
  // earlier work is still unfinished.
  queue->async([&, gate] {
    gate.wait();
    order.push_back("async");
  });
  std::thread releaser([&] { release.set_value(); });
  const int answer = queue->sync([&] {
    order.push_back("sync");
    return 42;
  });
  releaser.join();
  EXPECT_EQ(answer, 42);
  EXPECT_THAT(order, ElementsAre("async", "sync"));
}

TEST(SerialQueue, WorkPostedFromTheQueueRunsBeforeWorkPostedAfterASyncReturned) {
  auto queue = SerialQueue::make("qba.test");
  // Many rounds give a rare misordering a chance to show. `order` lives for one round only, which
  // is enough because the last sync returns after both items have run.
  for (int round = 0; round < 10000; ++round) {
    std::vector<std::string> order;  // queue only
    queue->sync([&] { queue->async([&] { order.push_back("posted inside"); }); });
    queue->async([&] { order.push_back("posted after"); });
    EXPECT_THAT(queue->sync([&] { return order; }), ElementsAre("posted inside", "posted after"));
  }
}

TEST(SerialQueue, KnowsWhetherTheCallerRunsOnIt) {
  auto queue = SerialQueue::make("qba.test");
  auto other = SerialQueue::make("qba.other");
  EXPECT_FALSE(queue->isCurrent());
  EXPECT_TRUE(queue->sync([&] { return queue->isCurrent(); }));
  // Being on some queue is not enough: work on `other` must not count as running on `queue`.
  EXPECT_FALSE(other->sync([&] { return queue->isCurrent(); }));
}

TEST(SerialQueueDeathTest, SyncOnItsOwnQueueStopsTheProgramInsteadOfHanging) {
  // The threadsafe style runs the statement in a freshly started copy of the test program rather
  // than in a bare fork, which suits code that creates threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto queue = SerialQueue::make("qba.selfwait");
        queue->sync([&] { queue->sync([] {}); });
      },
      "sync called on the queue's own thread: qba.selfwait");
}

TEST(SerialQueue, DestroyingRunsWorkAlreadyPosted) {
  std::vector<int> seen;
  {
    auto queue = SerialQueue::make("qba.test");
    for (int i = 0; i < 100; ++i) queue->async([&seen, i] { seen.push_back(i); });
  }
  // Read without a sync: the queue's destruction at the brace above must have finished all 100
  // items. `seen` is declared outside the block so that it outlives them.
  EXPECT_EQ(seen.size(), 100u);
}

TEST(SerialQueue, CanBeReleasedByItsOwnWork) {
  auto queue = SerialQueue::make("qba.test");
  std::promise<void> released;
  // Taken before the move, because the lambda takes over `queue`, leaving it empty, while the call
  // still needs an object to go through.
  auto* raw = queue.get();
  raw->async([owned = std::move(queue), &released]() mutable {
    owned.reset();  // the last owner lets go from inside: the queue must finish, not deadlock
    released.set_value();
  });
  // The wait is bounded so that a deadlock shows as a failure and not as a test run that hangs.
  EXPECT_EQ(released.get_future().wait_for(5s), std::future_status::ready);
}

class QueueTimers : public testing::Test {
 protected:
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.test", SerialQueue::QoS::userInitiated, clock);
  std::vector<std::string> fired;  // touched only on the queue

  void note(std::string name) { fired.push_back(std::move(name)); }
  // Copies the list on the queue, so work posted before this call is included and the list is
  // never read while an item changes it.
  std::vector<std::string> firedSoFar() {
    return queue->sync([&] { return fired; });
  }
};

TEST_F(QueueTimers, CancelledWorkNeverRuns) {
  auto cancelled = queue->asyncAfter(1s, [&] { note("cancelled"); });
  auto kept = queue->asyncAfter(1s, [&] { note("kept"); });
  cancelled->cancel();
  clock->advance(2s);
  EXPECT_THAT(firedSoFar(), ElementsAre("kept"));
  // Neither the timer that ran nor the cancelled one may stay armed on the clock.
  EXPECT_EQ(clock->armedTimers(), 0u);
}

TEST_F(QueueTimers, CancellingFromTheQueueJustBeforeTheTimerWouldRunStopsIt) {
  WorkItemRef second;
  // Arming both from the queue means `second` is written and read only there. It is declared
  // outside because the first timer's lambda refers to it before it has a value.
  queue->sync([&] {
    queue->asyncAfter(2s, [&] {
      note("first");
      second->cancel();  // both are due at the same instant; the first calls off the second
    });
    second = queue->asyncAfter(2s, [&] { note("second"); });
  });
  clock->advance(3s);
  EXPECT_THAT(firedSoFar(), ElementsAre("first"));
}

TEST_F(QueueTimers, FireInDeadlineOrderFromHalfASecondToAMinute) {
  // Listed out of order on purpose, so the firing order can only come from the deadlines and not
  // from the order of posting.
  const std::vector<std::pair<Duration, std::string>> timers = {
      {60s, "60s"}, {500ms, "0.5s"}, {10s, "10s"}, {1s, "1s"}, {59'999ms, "59.999s"}, {5s, "5s"},
  };
  for (const auto& [delay, name] : timers)
    queue->asyncAfter(delay, [this, name = name] { note(name); });

  clock->advance(499ms);
  EXPECT_TRUE(firedSoFar().empty());
  // 499 ms + 9501 ms is exactly 10 s, so a timer whose deadline equals the current time counts as
  // due. The next step of 50 s does the same for the 60 s timer.
  clock->advance(9'501ms);
  EXPECT_THAT(firedSoFar(), ElementsAre("0.5s", "1s", "5s", "10s"));
  clock->advance(50s);
  EXPECT_THAT(firedSoFar(), ElementsAre("0.5s", "1s", "5s", "10s", "59.999s", "60s"));
}

TEST_F(QueueTimers, WorkArmedByATimerFiresAtItsOwnVirtualTime) {
  std::vector<Uptime> at;
  // A single advance of 10 s must stop at each deadline on its way: the inner timer is armed at 1
  // s and so fires at 1 + 2 = 3 s, not 2 s after the end of the step.
  queue->asyncAfter(1s, [&] {
    at.push_back(clock->uptime());
    queue->asyncAfter(2s, [&] { at.push_back(clock->uptime()); });
  });
  const auto start = clock->uptime();
  clock->advance(10s);
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0] - start, 1s);
  EXPECT_EQ(at[1] - start, 3s);
  EXPECT_EQ(clock->uptime() - start, 10s);
}

TEST_F(QueueTimers, ATimerWhoseQueueIsGoneIsDropped) {
  bool ran = false;
  queue->asyncAfter(1s, [&] { ran = true; });
  // This is the queue's last owner, so the armed timer must not keep the queue alive, and its work
  // is dropped when the deadline passes.
  queue.reset();
  clock->advance(2s);
  EXPECT_FALSE(ran);
}

TEST_F(QueueTimers, TimersFollowTheClockTheyWereArmedOn) {
  queue->asyncAfter(
      10s, [&] { note("uptime"); }, ClockKind::uptime);
  queue->asyncAfter(
      10s, [&] { note("continuous"); }, ClockKind::continuous);
  queue->asyncAfter(
      10s, [&] { note("wall"); }, ClockKind::wall);

  clock->sleep(30s);  // asleep: only clocks that count sleep move
  EXPECT_THAT(firedSoFar(), ElementsAre("continuous", "wall"));
  // The 30 s asleep counted nothing towards the uptime timer, so it still needs its full 10 s
  // awake.
  clock->advance(10s);
  EXPECT_THAT(firedSoFar(), ElementsAre("continuous", "wall", "uptime"));
}

TEST_F(QueueTimers, AWallTimerFiresWhenTheDateIsSetPastItsDeadline) {
  queue->asyncAfter(
      std::chrono::hours(1), [&] { note("wall"); }, ClockKind::wall);
  queue->asyncAfter(std::chrono::hours(1), [&] { note("uptime"); });
  // Setting the date moves only the wall clock, here 2 h ahead and past the 1 h deadline. For the
  // other timer no time has passed.
  clock->setDate(clock->now() + std::chrono::hours(2));
  EXPECT_THAT(firedSoFar(), ElementsAre("wall"));
}

}  // namespace
}  // namespace orva
