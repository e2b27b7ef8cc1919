/*
 * Checks that a chain of asynchronous jobs runs them one at a time, each keeping its place until
 * it calls done. The jobs and the chain share a serial queue driven by a virtual clock, and the
 * jobs write their starts and ends into a common list. A test enqueues its jobs, advances the
 * clock, lets it settle, and then compares the list with the exact order it expects.
 */
#include "platform/dispatch/task_chain.h"

#include <gmock/gmock.h>

#include "platform/dispatch/serial_queue.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// Jobs that take virtual time to finish, so the test sees whether they overlap.
class TaskChainTest : public testing::Test {
 protected:
  // The job returns at once and calls done from a later timer, so a chain that went by the return
  // would show the next start before this end. A cancelled token changes only the word recorded.
  TaskChain::Job job(std::string name, Duration takes) {
    return [this, name, takes](const TaskChain::TokenRef& token, std::function<void()> done) {
      record(name + (token->isCancelled() ? " cancelled" : " starts"));
      queue->asyncAfter(takes, [this, name, done] {
        record(name + " ends");
        done();
      });
    };
  }
  void record(std::string line) {
    std::lock_guard guard(lock);
    events.push_back(std::move(line));
  }
  std::vector<std::string> recorded() {
    std::lock_guard guard(lock);
    return events;
  }

  // The order of these three matters: the queue is built with the clock, and the chain with the
  // queue.
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.test", SerialQueue::QoS::userInitiated, clock);
  TaskChain chain{queue};
  std::mutex lock;
  std::vector<std::string> events;
};

TEST_F(TaskChainTest, EachJobWaitsForTheOneBeforeIt) {
  chain.enqueue(job("start", 300ms));
  chain.enqueue(job("stop", 100ms));
  chain.enqueue(job("start again", 10ms));
  clock->advance(1s);
  clock->settle();
  EXPECT_THAT(recorded(), ElementsAre("start starts", "start ends", "stop starts", "stop ends",
                                      "start again starts", "start again ends"));
  EXPECT_FALSE(chain.busy());
}

TEST_F(TaskChainTest, ACancelledJobStillRunsToItsEndBeforeTheNext) {
  chain.enqueue(job("first", 100ms));
  auto second = chain.enqueue(job("second", 100ms));
  second->cancel();
  chain.enqueue(job("third", 100ms));
  clock->advance(1s);
  clock->settle();
  EXPECT_THAT(recorded(), ElementsAre("first starts", "first ends", "second cancelled",
                                      "second ends", "third starts", "third ends"));
}

// If the second done counted as well, last could start while next was still running.
TEST_F(TaskChainTest, ADoneCalledTwiceStartsTheNextJobOnce) {
  chain.enqueue([](const TaskChain::TokenRef&, std::function<void()> done) {
    done();
    done();
  });
  chain.enqueue(job("next", 10ms));
  chain.enqueue(job("last", 10ms));
  clock->advance(1s);
  clock->settle();
  EXPECT_THAT(recorded(), ElementsAre("next starts", "next ends", "last starts", "last ends"));
}

}  // namespace
}  // namespace orva
