#include "platform/dispatch/qt_main_queue.h"

#include <gmock/gmock.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "qt_test_application.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

TEST(QtMainQueueTest, RunsWorkOnTheEventLoopInTheOrderEachThreadPostedIt) {
  auto queue = QtMainQueue::make("qba.main");
  constexpr int kThreads = 4;
  constexpr int kEach = 250;
  std::vector<std::pair<int, int>> ran;  // (thread, sequence), touched on the main thread only
  std::atomic<int> offMain{0};
  std::vector<std::thread> posters;
  for (int thread = 0; thread < kThreads; ++thread) {
    posters.emplace_back([&, thread] {
      for (int sequence = 0; sequence < kEach; ++sequence) {
        queue->async([&, thread, sequence] {
          if (!queue->isCurrent()) ++offMain;
          ran.emplace_back(thread, sequence);
        });
      }
    });
  }
  for (auto& poster : posters) poster.join();

  ASSERT_TRUE(test::runEventLoopUntil([&] { return ran.size() == kThreads * kEach; }));
  EXPECT_EQ(offMain.load(), 0);
  std::vector<int> next(kThreads, 0);
  for (const auto& [thread, sequence] : ran) {
    EXPECT_EQ(sequence, next[thread]) << "thread " << thread;
    next[thread] = sequence + 1;
  }
}

// Work posted by work waits for what was already queued, as on any serial queue: running it at
// once because the caller is on the main thread would overtake it.
TEST(QtMainQueueTest, WorkPostedByWorkRunsAfterWorkAlreadyQueued) {
  auto queue = QtMainQueue::make("qba.main");
  std::vector<std::string> ran;
  queue->async([&] {
    ran.push_back("first");
    queue->async([&] { ran.push_back("posted by first"); });
  });
  queue->async([&] { ran.push_back("second"); });

  ASSERT_TRUE(test::runEventLoopUntil([&] { return ran.size() == 3; }));
  EXPECT_THAT(ran, ElementsAre("first", "second", "posted by first"));
}

TEST(QtMainQueueTest, IsCurrentOnlyOnTheEventLoopThread) {
  auto queue = QtMainQueue::make("qba.main");
  EXPECT_TRUE(queue->isCurrent());  // the tests run on the application's thread

  bool inWork = false;
  queue->async([&] { inWork = queue->isCurrent(); });
  std::atomic<int> onOtherThread{-1};
  std::thread([&] { onOtherThread = queue->isCurrent() ? 1 : 0; }).join();

  ASSERT_TRUE(test::runEventLoopUntil([&] { return inWork; }));
  EXPECT_EQ(onOtherThread.load(), 0);
}

TEST(QtMainQueueTest, SyncFromAnotherThreadWaitsForItsTurnOnTheMainThread) {
  auto queue = QtMainQueue::make("qba.main");
  std::vector<std::string> ran;
  queue->async([&] { ran.push_back("queued before"); });
  std::atomic<bool> done{false};
  std::thread::id ranOn;
  std::size_t seenBefore = 0;
  std::thread caller([&] {
    ranOn = queue->sync([&] {
      seenBefore = ran.size();
      return std::this_thread::get_id();
    });
    done = true;
  });

  const bool answered = test::runEventLoopUntil([&] { return done.load(); });
  caller.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_EQ(seenBefore, 1u);
}

TEST(QtMainQueueTest, PostedWorkOutlivesTheQueue) {
  auto queue = QtMainQueue::make("qba.main");
  bool ran = false;
  queue->async([&] { ran = true; });
  queue.reset();
  EXPECT_TRUE(test::runEventLoopUntil([&] { return ran; }));
}

// The virtual clock waits for the queue after each timer, so it is moved from another thread
// while the main thread runs the event loop.
class QtMainQueueTimerTest : public testing::Test {
 protected:
  void onClockThread(std::function<void()> steps) {
    std::atomic<bool> done{false};
    std::thread driver([&] {
      steps();
      done = true;
    });
    const bool finished = test::runEventLoopUntil([&] { return done.load(); }, 30s);
    driver.join();
    ASSERT_TRUE(finished);
  }

  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  std::shared_ptr<QtMainQueue> queue_ = QtMainQueue::make("qba.main", clock_);
};

TEST_F(QtMainQueueTimerTest, DelayedWorkRunsWhenItsTimeHasPassedInDeadlineOrder) {
  std::vector<std::string> ran;  // main thread only; read by the driver between settled steps
  std::vector<std::string> atOneSecond;
  std::vector<std::string> atTwoSeconds;
  queue_->asyncAfter(3s, [&] { ran.push_back("3 s"); });
  queue_->asyncAfter(1s, [&] { ran.push_back("1 s"); });
  queue_->asyncAfter(
      2s, [&] { ran.push_back("2 s"); }, ClockKind::continuous);
  auto calledOff = queue_->asyncAfter(1500ms, [&] { ran.push_back("cancelled"); });
  calledOff->cancel();

  onClockThread([&] {
    clock_->advance(999ms);
    clock_->advance(1ms);
    queue_->sync([&] { atOneSecond = ran; });
    clock_->advance(1s);
    queue_->sync([&] { atTwoSeconds = ran; });
    clock_->advance(10s);
  });

  EXPECT_THAT(atOneSecond, ElementsAre("1 s"));
  EXPECT_THAT(atTwoSeconds, ElementsAre("1 s", "2 s"));
  EXPECT_THAT(ran, ElementsAre("1 s", "2 s", "3 s"));
}

}  // namespace
}  // namespace orva
