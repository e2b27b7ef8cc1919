#include "platform/dispatch/async.h"

#include <gmock/gmock.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// A service whose operations wait in virtual time, written as coroutines on its queue.
class Waiter : public std::enable_shared_from_this<Waiter> {
 public:
  explicit Waiter(QueueRef queue, QueueRef other = nullptr)
      : queue_(std::move(queue)), other_(std::move(other)) {}
  const QueueRef& coroutineQueue() const { return queue_; }

  Async<int> slowValue(std::string name, Duration takes, int value) {
    record(name + " starts");
    co_await after(takes);
    record(name + " ends");
    co_return value;
  }
  Async<> awaitBoth(Async<int> first, Async<int> second) {
    const int a = co_await first;
    const int b = co_await second;
    record("sum " + std::to_string(a + b));
  }
  Async<> hopThere() {
    auto whereAmI = [this] { return other_->isCurrent(); };
    const bool onOther = co_await onQueue(other_, std::move(whereAmI));
    record(std::string(onOther ? "ran there" : "ran here") +
           (queue_->isCurrent() ? ", back home" : ", lost"));
  }

  void record(std::string line) {
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard guard(lock_);
    return lines_;
  }

 private:
  QueueRef queue_;
  QueueRef other_;
  mutable std::mutex lock_;
  std::vector<std::string> lines_;
};

class AsyncTest : public testing::Test {
 protected:
  template <class F>
  void onQueue(F work) {
    queue->async(std::move(work));
    clock->settle();
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.test", SerialQueue::QoS::utility, clock);
  SerialQueueRef other = SerialQueue::make("qba.other", SerialQueue::QoS::utility, clock);
  std::shared_ptr<Waiter> waiter = std::make_shared<Waiter>(queue, other);
};

TEST_F(AsyncTest, RunsAtOnceUpToItsFirstWaitAndResumesInVirtualTime) {
  Async<int> task;
  onQueue([&] { task = waiter->slowValue("a", 2s, 7); });
  EXPECT_THAT(waiter->lines(), ElementsAre("a starts"));
  clock->advance(1999ms);
  EXPECT_FALSE(task.isDone());
  clock->advance(1ms);
  EXPECT_THAT(waiter->lines(), ElementsAre("a starts", "a ends"));
  EXPECT_TRUE(task.isDone());
}

TEST_F(AsyncTest, SeveralWaitersHearOneResultAndOthersRunWhileOneWaits) {
  onQueue([&] {
    auto shared = waiter->slowValue("shared", 3s, 20);
    waiter->awaitBoth(shared, waiter->slowValue("quick", 1s, 1)).detach();
    waiter->awaitBoth(shared, shared).detach();
  });
  clock->advance(3s);
  EXPECT_THAT(waiter->lines(), ElementsAre("shared starts", "quick starts", "quick ends",
                                           "shared ends", "sum 21", "sum 40"));
}

TEST_F(AsyncTest, AwaitingAFinishedTaskGoesOnAtOnce) {
  onQueue([&] {
    auto done = waiter->slowValue("now", 0s, 5);
    waiter->awaitBoth(done, done).detach();
  });
  clock->advance(0s);
  EXPECT_THAT(waiter->lines(), ElementsAre("now starts", "now ends", "sum 10"));
}

TEST_F(AsyncTest, AHopRunsTheJobOnTheOtherQueueAndComesBack) {
  onQueue([&] { waiter->hopThere().detach(); });
  EXPECT_THAT(waiter->lines(), ElementsAre("ran there, back home"));
}

TEST_F(AsyncTest, ARunningCoroutineKeepsItsObjectAlive) {
  std::weak_ptr<Waiter> weak = waiter;
  onQueue([&] { waiter->slowValue("kept", 1s, 1).detach(); });
  waiter.reset();
  EXPECT_FALSE(weak.expired());
  clock->advance(1s);
  EXPECT_TRUE(weak.expired()) << "let go once the coroutine ended";
}

// A queue that has ended: whatever is posted to it is dropped unrun.
class EndedQueue final : public Queue {
 public:
  explicit EndedQueue(std::shared_ptr<Clock> clock) : Queue(std::move(clock)) {}
  const std::string& label() const override { return label_; }
  void async(Work /*work*/) override {}
  bool isCurrent() const override { return false; }

 private:
  std::string label_ = "qba.ended";
};

// Records when the frame that holds it goes.
struct FrameMark {
  Waiter* waiter;
  std::string name;
  ~FrameMark() { waiter->record(name + " frame gone"); }
};

class Hopper : public Waiter {
 public:
  using Waiter::Waiter;
  Async<int> hopToEndedQueue(QueueRef ended) {
    FrameMark mark{this, "hop"};
    auto one = [] { return 1; };
    co_await onQueue(std::move(ended), std::move(one));
    record("hop resumed");
    co_return 1;
  }
  Async<> waitFor(Async<int> task) {
    FrameMark mark{this, "waiter"};
    co_await task;
    record("waiter resumed");
  }
};

TEST_F(AsyncTest, ACoroutineWhoseResumptionIsDroppedIsDestroyedWithItsWaiters) {
  auto hopper = std::make_shared<Hopper>(queue);
  std::weak_ptr<Hopper> weak = hopper;
  onQueue([&, ended = std::make_shared<EndedQueue>(clock)] {
    hopper->waitFor(hopper->hopToEndedQueue(ended)).detach();
  });
  EXPECT_THAT(hopper->lines(), ElementsAre("hop frame gone", "waiter frame gone"))
      << "neither resumes, neither lingers";
  hopper.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace orva
