#pragma once

#include <gmock/gmock.h>

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "displays/screen_fit_delegate.h"
#include "displays/screen_fit_displays.h"
#include "displays/screen_fit_maker.h"
#include "displays/screen_fit_mirror_step.h"
#include "displays/screen_fit_performer.h"
#include "displays/screen_fit_put_back.h"
#include "displays/screen_fit_state.h"
#include "displays/screen_fit_virtual_maker.h"
#include "displays/screen_fit_watcher.h"
#include "displays/screen_fit_way_out.h"
#include "displays/screen_fitter.h"
#include "platform/dispatch/serial_queue.h"
#include "simulated_display_services.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva {

namespace test {

// Sleep and wake as the test sends them.
class FakePowerEvents final : public PowerEvents {
 public:
  void start(Handler handler) override {
    std::lock_guard guard(lock_);
    ++starts_;
    handler_ = std::move(handler);
  }
  void send(Kind kind, Uptime stamp) {
    Handler handler;
    {
      std::lock_guard guard(lock_);
      handler = handler_;
    }
    if (handler) handler(kind, stamp);
  }
  int starts() const {
    std::lock_guard guard(lock_);
    return starts_;
  }

 private:
  mutable std::mutex lock_;
  Handler handler_;
  int starts_ = 0;
};

// Records when sleep was held back.
class FakeSleepDelay final : public SleepDelay {
 public:
  void hold(const std::string& /*why*/) override {
    std::lock_guard guard(lock_);
    if (!held_) changes_.push_back(true);
    held_ = true;
  }
  void release() override {
    std::lock_guard guard(lock_);
    if (held_) changes_.push_back(false);
    held_ = false;
  }
  bool held() const override {
    std::lock_guard guard(lock_);
    return held_;
  }
  std::vector<bool> changes() const {
    std::lock_guard guard(lock_);
    return changes_;
  }

 private:
  mutable std::mutex lock_;
  bool held_ = false;
  std::vector<bool> changes_;
};

// One of the fitter's notifications as an observer on the main queue saw it.
struct FitterPost {
  std::string name;
  std::optional<ScreenFit::Size> size = std::nullopt;
  std::optional<Uuid> session = std::nullopt;
  std::optional<std::uint8_t> state = std::nullopt;
  bool onMainQueue = false;
  bool hadObject = false;
};

// The owner of the fitter's parts as a test plays it: every effect the parts ask for is recorded
// and carried out on the parts' state as the fitter carries it out, and events reach the parts on
// the fitter's queue.
class PartsOwner final : public ScreenFitDelegate {
 public:
  PartsOwner(QueueRef queue, ScreenFitState& state) : queue_(std::move(queue)), state_(state) {}
  // Once the parts are made.
  void attach(ScreenFitWatcher& watcher, ScreenFitPerformer& performer) {
    watcher_ = &watcher;
    performer_ = &performer;
  }

  void perform(const ScreenFitPolicy::Effects& effects) override;
  void configurationChanged(Uptime when) override { lastChange = when; }
  void turnOff() override { broken = true; }
  void changeEnded() override;
  std::function<void()> whenEnded(std::int64_t serial, std::int64_t token) override;
  void resumeAfter(double seconds, std::function<void()> work) override;
  std::shared_ptr<const void> keepAlive() override { return life_; }

  // Every effect performed, in order.
  ScreenFitPolicy::Effects performed;
  std::optional<Uptime> lastChange;
  bool broken = false;

 private:
  QueueRef queue_;
  ScreenFitState& state_;
  ScreenFitWatcher* watcher_ = nullptr;
  ScreenFitPerformer* performer_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // What the parts' coroutines and timers hold of their owner; a timer of the test's parts that
  // fires after the test finds it gone.
  std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
};

// A fitter on its own queue over simulated displays in virtual time: a 1512×982-point built-in
// panel at 2× as the main display, sleep and wake from the test, and every notification and
// screenfit log line recorded. Beside it, the fitter's parts (making, put-back, watch) over the
// same displays and queue, working on a state of the test's own.
class ScreenFitterTest : public testing::Test {
 protected:
  using Sim = SimulatedDisplayServices;
  using Reason = ScreenFitPolicy::Reason;
  using ChangeEnd = ScreenFitter::ChangeEnd;

  static constexpr std::uint32_t kBuiltIn = 1;
  static constexpr std::uint32_t kSide = 2;
  static constexpr ScreenFit::Size kPhone{393, 852};

  ScreenFitterTest();
  void TearDown() override;
  // A fitter of the other scope in place of the one the fixture made.
  void useScope(ScreenFitter::Scope scope) { useFitter(scope, power, sleepDelay); }
  // A fitter that hears sleep and holds it back through other parts.
  void useFitter(ScreenFitter::Scope scope, std::shared_ptr<PowerEvents> powerEvents,
                 std::shared_ptr<SleepDelay> delay);

  // A session's fit request; the answer, once there, lands in what this returns.
  std::shared_ptr<std::optional<ScreenFitPolicy::Outcome>> ask(
      const Uuid& who, ScreenFit::Size device = kPhone,
      std::optional<std::uint32_t> viewing = std::nullopt);
  // Lets virtual time pass, a tenth of a second at a time, until the request is answered (at
  // most a minute); the answer, or none.
  std::optional<ScreenFitPolicy::Outcome> answerOf(
      const std::shared_ptr<std::optional<ScreenFitPolicy::Outcome>>& request);
  std::optional<ScreenFitPolicy::Outcome> fit(const Uuid& who, ScreenFit::Size device = kPhone) {
    return answerOf(ask(who, device));
  }

  // Runs `work` on the fitter's queue, then lets everything it caused run (no time passes).
  template <class F>
  auto onFitter(F work) {
    auto result = fitterQueue->sync(std::move(work));
    clock->settle();
    return result;
  }
  void pass(Duration time) { clock->advance(time); }
  // Starts a coroutine of the fitter and hands back its task.
  template <class T>
  Async<T> start(std::function<Async<T>()> operation) {
    return onFitter([&] { return operation(); });
  }

  // The fitter makes a fit for `who` of the phone's shape; its virtual display.
  std::uint32_t fitThroughTheFitter(const Uuid& who);
  // A fit for `device` by `owner` in the parts' state as the making would have left it: the main
  // monitor mirrors a virtual display of the planned size, and the policy holds the fit.
  std::uint32_t standFit(const Uuid& owner, ScreenFit::Size device = kPhone);
  // The parts start making a fit for `who` on their state as a request of the fitter starts it;
  // the change, running.
  Async<ScreenFitChangeEnd> makeOnParts(const Uuid& who, bool mainOnly = true);
  // The plan for the screens as they are, on the parts' state.
  ScreenFitState::CurrentPlan currentPlan(ScreenFit::Size device = kPhone) {
    return state.plan(device, parts.screens(), true);
  }
  bool partsFitted() {
    return onFitter([&] { return state.fitted(); });
  }
  void addSideMonitor();
  std::vector<std::uint32_t> online();

  std::vector<std::string> lines() const { return logs.messages(LogCategory::screenfit); }
  bool logged(const std::string& line) const;
  std::vector<FitterPost> postsSeen();

  LogCapture logs;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  SerialQueueRef mainQueue =
      SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock);
  SerialQueueRef fitterQueue =
      SerialQueue::make("qba.screenfit", SerialQueue::QoS::userInitiated, clock);
  std::shared_ptr<Sim> services = std::make_shared<Sim>(mainQueue);
  std::shared_ptr<NotificationBus> bus = NotificationBus::make(mainQueue);
  std::shared_ptr<DisplayWatch> watch = DisplayWatch::make(mainQueue, bus, services);
  std::shared_ptr<FakePowerEvents> power = std::make_shared<FakePowerEvents>();
  std::shared_ptr<FakeSleepDelay> sleepDelay = std::make_shared<FakeSleepDelay>();
  std::shared_ptr<ScreenFitter> fitter;

  ScreenFitState state;
  ScreenFitDisplays parts{fitterQueue, mainQueue, services};
  PartsOwner partsOwner{fitterQueue, state};
  ScreenFitPutBack putBack{parts, partsOwner};
  ScreenFitMaker maker{parts, partsOwner, putBack};
  // The maker's parts, driven one at a time.
  ScreenFitWayOut wayOut{parts, partsOwner, putBack};
  ScreenFitVirtualMaker virtuals{parts, partsOwner, putBack};
  ScreenFitMirrorStep mirrorStep{parts, partsOwner, putBack, wayOut};
  ScreenFitWatcher watcher{parts, partsOwner, watch, true};
  // Sleep held back by the parts' fits, apart from the fitter's.
  std::shared_ptr<FakeSleepDelay> partsSleepDelay = std::make_shared<FakeSleepDelay>();
  ScreenFitPerformer performer{parts, partsOwner, putBack, bus, partsSleepDelay};
  Uuid owner = Uuid::random();
  Uuid other = Uuid::random();

 private:
  std::mutex postsLock_;
  std::vector<FitterPost> posts_;
  std::vector<NotificationBus::Observation> observations_;
};

}  // namespace test
}  // namespace orva
