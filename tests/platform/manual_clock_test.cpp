#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include "platform/dispatch/reference_date.h"
#include "platform/dispatch/serial_queue.h"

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

// A queue the clock cannot see into, so settling makes a round trip through it; each round trip
// first runs `onRoundTrip`, which lets a test act at the moment the clock looks there.
class QueueLookedThrough final : public Queue {
 public:
  QueueLookedThrough(std::shared_ptr<Clock> clock, std::function<void()> onRoundTrip)
      : Queue(std::move(clock)), onRoundTrip_(std::move(onRoundTrip)) {}

  const std::string& label() const override { return label_; }
  void async(Work work) override {
    onRoundTrip_();
    work();
  }
  bool isCurrent() const override { return false; }

 private:
  const std::string label_ = "looked through";
  const std::function<void()> onRoundTrip_;
};

// Settling looks at the queues one after another. Here the last queue hands work to the first just
// after the clock found the first idle, and ends before the clock looks at it: the handed work
// must still be waited for.
TEST(ManualClock, SettlingWaitsForWorkHandedToAQueueAlreadyFoundIdle) {
  auto clock = std::make_shared<test::ManualClock>();
  auto first = SerialQueue::make("first", SerialQueue::QoS::userInitiated, clock);
  std::promise<void> lookedThrough;
  std::shared_ptr<SerialQueue> last;
  bool firstLook = true;
  auto through = std::make_shared<QueueLookedThrough>(clock, [&] {
    if (!std::exchange(firstLook, false)) return;
    lookedThrough.set_value();
    while (!last->isIdle()) std::this_thread::yield();  // the hand-over has ended
  });
  clock->attach(through);
  last = SerialQueue::make("last", SerialQueue::QoS::userInitiated, clock);

  // The handed work runs until the clock waits for it (its round trip is posted behind it), or
  // until the test has looked; it never ends on its own, so no timing can hide a clock that
  // returned early.
  std::atomic<bool> testLooked = false;
  std::atomic<int> handedWorkDone = 0;
  const std::uint64_t postedToFirst = first->workPosted();
  last->async([&, looked = lookedThrough.get_future().share()] {
    looked.wait();
    first->async([&] {
      while (first->workPosted() == postedToFirst + 1 && !testLooked) std::this_thread::yield();
      ++handedWorkDone;
    });
  });
  clock->settle();
  const bool firstIdle = first->isIdle();
  testLooked = true;
  EXPECT_TRUE(firstIdle);
  EXPECT_EQ(handedWorkDone, 1);
  first->sync([] {});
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
