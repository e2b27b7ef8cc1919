// Sleep and wake handed to the main queue, with the sleep delay around the will-sleep step,
// against power events and a delay of the test's own.

#include "remote/sleep_wake_notices.h"

#include <gmock/gmock.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/serial_queue.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Kind = PowerEvents::Kind;

// Everything that happened, in order, from whichever thread.
class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(lock_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(lock_);
    return entries_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> entries_;
};

class FakePowerEvents final : public PowerEvents {
 public:
  explicit FakePowerEvents(std::shared_ptr<Handler> handler) : handler_(std::move(handler)) {}
  void start(Handler handler) override { *handler_ = std::move(handler); }

 private:
  std::shared_ptr<Handler> handler_;  // kept by the test, as a late notice may still come
};

class FakeSleepDelay final : public SleepDelay {
 public:
  explicit FakeSleepDelay(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void hold(const std::string& why) override {
    if (held_) return;
    held_ = true;
    journal_->add("hold: " + why);
  }
  void release() override {
    if (!held_) return;
    held_ = false;
    journal_->add("release");
  }
  bool held() const override { return held_; }

 private:
  std::shared_ptr<Journal> journal_;
  bool held_ = false;
};

class SleepWakeNoticesTest : public testing::Test {
 protected:
  SleepWakeNoticesTest() {
    main_->sync([&] {
      notices_ =
          std::make_unique<SleepWakeNotices>(std::make_shared<FakePowerEvents>(handler_),
                                             std::make_shared<FakeSleepDelay>(journal_), main_);
    });
  }
  ~SleepWakeNoticesTest() override { goAway(); }

  void listen() {
    main_->sync([&] {
      notices_->listen({
          .willSleep = [this] { step("will sleep"); },
          .didWake = [this] { step("did wake"); },
      });
    });
  }
  void step(const std::string& name) {
    EXPECT_TRUE(main_->isCurrent()) << name << " ran off the main queue";
    journal_->add(name);
  }
  // The power queue hands a notice on, and the main queue works through it.
  void announce(Kind kind) {
    ASSERT_TRUE(*handler_) << "nobody listens";
    (*handler_)(kind, clock_->uptime());
    clock_->settle();
  }
  void goAway() {
    main_->sync([&] { notices_.reset(); });
  }

  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  SerialQueueRef main_ = SerialQueue::make("test.main", SerialQueue::QoS::userInitiated, clock_);
  std::shared_ptr<PowerEvents::Handler> handler_ = std::make_shared<PowerEvents::Handler>();
  std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
  std::unique_ptr<SleepWakeNotices> notices_;
};

constexpr const char* kHold = "hold: closing access from outside before sleep";

TEST_F(SleepWakeNoticesTest, SleepWaitsForTheWillSleepStepAndIsDelayedAgainAfterWake) {
  listen();
  announce(Kind::willSleep);
  announce(Kind::didWake);
  announce(Kind::willSleep);
  EXPECT_THAT(journal_->entries(), ElementsAre(kHold, "will sleep", "release", kHold, "did wake",
                                               "will sleep", "release"));
}

TEST_F(SleepWakeNoticesTest, NothingIsDelayedBeforeSomeoneListens) {
  EXPECT_FALSE(*handler_) << "power events started before anyone listened";
  EXPECT_THAT(journal_->entries(), IsEmpty());
}

TEST_F(SleepWakeNoticesTest, TheScreensWakingIsNoStep) {
  listen();
  announce(Kind::willSleep);
  announce(Kind::screensDidWake);
  EXPECT_THAT(journal_->entries(), ElementsAre(kHold, "will sleep", "release"));
}

TEST_F(SleepWakeNoticesTest, GoingAwayLetsSleepGoOnAndRunsNoLaterStep) {
  listen();
  goAway();
  EXPECT_THAT(journal_->entries(), ElementsAre(kHold, "release"));

  // A notice already on its way when the owner went.
  announce(Kind::willSleep);
  announce(Kind::didWake);
  EXPECT_THAT(journal_->entries(), ElementsAre(kHold, "release"));
}

}  // namespace
}  // namespace orva
