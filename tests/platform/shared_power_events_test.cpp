/*
 * Checks that one source of power notices can serve several listeners through a single
 * subscription, and that the source lives exactly as long as somebody needs it. A scripted source
 * stands in for the machine: the fixture hands it to the shared object, keeps a bare pointer for
 * sending notices, and watches a shared flag that the source clears when destroyed.
 */
#include <gmock/gmock.h>

#include <utility>
#include <vector>

#include "platform/power/shared_power_events.h"

namespace orva {
namespace {

using Kind = PowerEvents::Kind;
using testing::ElementsAre;
using testing::IsEmpty;

// The machine's notices as a test sends them; it knows whether it is still there.
class ScriptedPowerEvents final : public PowerEvents {
 public:
  // The flag is shared with the fixture because it has to be readable after this object is gone.
  explicit ScriptedPowerEvents(std::shared_ptr<bool> alive) : alive_(std::move(alive)) {}
  ~ScriptedPowerEvents() override { *alive_ = false; }
  void start(Handler handler) override {
    ++starts;
    handler_ = std::move(handler);
  }
  // Calls the handler directly on the caller's thread, so a test can check the result on the next
  // line. start() must have run first to supply the handler.
  void send(Kind kind) { handler_(kind, Uptime{}); }

  int starts = 0;

 private:
  std::shared_ptr<bool> alive_;
  Handler handler_;
};

class SharedPowerEventsTest : public testing::Test {
 protected:
  SharedPowerEventsTest() {
    auto made = std::make_unique<ScriptedPowerEvents>(sourceAlive);
    // Taken before ownership moves to the shared object. It may be used only while `*sourceAlive`
    // is true.
    source = made.get();
    shared = SharedPowerEvents::make(std::move(made));
  }

  // A listener whose notices land in `heard`.
  std::shared_ptr<PowerEvents> started(std::vector<Kind>& heard) {
    // `heard` is captured by reference and must outlive the listener. The caller must keep the
    // returned pointer, because letting go of it ends the notices.
    auto listener = shared->listener();
    listener->start([&heard](Kind kind, Uptime) { heard.push_back(kind); });
    return listener;
  }

  std::shared_ptr<bool> sourceAlive = std::make_shared<bool>(true);
  ScriptedPowerEvents* source = nullptr;
  std::shared_ptr<SharedPowerEvents> shared;
};

TEST_F(SharedPowerEventsTest, EveryStartedListenerHearsEachNoticeOfTheOneSubscription) {
  std::vector<Kind> first;
  std::vector<Kind> second;
  const auto one = started(first);
  const auto other = started(second);
  const auto silent = shared->listener();  // never started: hears nothing, breaks nothing
  source->send(Kind::willSleep);
  source->send(Kind::didWake);
  // Two listeners have started, yet the source was started once.
  EXPECT_EQ(source->starts, 1);
  EXPECT_THAT(first, ElementsAre(Kind::willSleep, Kind::didWake));
  EXPECT_THAT(second, ElementsAre(Kind::willSleep, Kind::didWake));
}

TEST_F(SharedPowerEventsTest, AListenerLetGoHearsNothingMoreAndTheLastOneEndsTheSubscription) {
  std::vector<Kind> kept;
  std::vector<Kind> dropped;
  auto stays = started(kept);
  auto goes = started(dropped);
  shared.reset();  // the listeners hold the source from here on
  goes.reset();
  source->send(Kind::screensDidWake);
  EXPECT_THAT(dropped, IsEmpty());
  EXPECT_THAT(kept, ElementsAre(Kind::screensDidWake));
  // Asked through the flag and not through `source`, which dangles once the last listener has
  // gone.
  EXPECT_TRUE(*sourceAlive);
  stays.reset();
  EXPECT_FALSE(*sourceAlive);
}

}  // namespace
}  // namespace orva
