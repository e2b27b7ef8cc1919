#include "displays/uncut_pause.h"

#include <gmock/gmock.h>

#include <limits>
#include <mutex>

#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/task_chain.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

class UncutPauseTest : public testing::Test {
 protected:
  void record(std::string line) {
    std::lock_guard guard(lock);
    events.push_back(std::move(line) + " at " + std::to_string((clock->uptime() - start) / 1ms) +
                     " ms");
  }
  std::vector<std::string> recorded() {
    std::lock_guard guard(lock);
    return events;
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef queue = SerialQueue::make("qba.test", SerialQueue::QoS::userInitiated, clock);
  const Uptime start = clock->uptime();
  std::mutex lock;
  std::vector<std::string> events;
};

TEST_F(UncutPauseTest, ACancelledTaskStillWaitsTheWholePause) {
  TaskChain chain{queue};
  auto pausing =
      chain.enqueue([this](const TaskChain::TokenRef& token, std::function<void()> done) {
        UncutPause::wait(0.8, queue, [this, token, done] {
          record(token->isCancelled() ? "resumed, cancelled" : "resumed");
          done();
        });
      });
  chain.enqueue([this](const TaskChain::TokenRef&, std::function<void()> done) {
    record("next task");
    done();
  });

  clock->advance(100ms);
  pausing->cancel();
  clock->advance(699ms);
  EXPECT_TRUE(recorded().empty());
  clock->advance(1ms);
  clock->settle();
  EXPECT_THAT(recorded(), ElementsAre("resumed, cancelled at 800 ms", "next task at 800 ms"));
}

TEST_F(UncutPauseTest, AWallClockSetBackDoesNotStretchIt) {
  UncutPause::wait(1.0, queue, [this] { record("resumed"); });
  clock->setDate(clock->now() - 1h);
  clock->advance(1s);
  clock->settle();
  EXPECT_THAT(recorded(), ElementsAre("resumed at 1000 ms"));
}

TEST_F(UncutPauseTest, NonsenseLengthsNeitherHangNorOverflow) {
  UncutPause::wait(-1, queue, [this] { record("negative"); });
  UncutPause::wait(std::numeric_limits<double>::quiet_NaN(), queue, [this] { record("nan"); });
  UncutPause::wait(std::numeric_limits<double>::infinity(), queue, [this] { record("forever"); });
  clock->settle();
  EXPECT_THAT(recorded(), ElementsAre("negative at 0 ms", "nan at 0 ms"));
  EXPECT_EQ(clock->armedTimers(), 1u) << "the endless one is held to a long but finite time";
}

}  // namespace
}  // namespace orva
