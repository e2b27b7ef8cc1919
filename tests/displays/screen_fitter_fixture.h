#pragma once

#include <gmock/gmock.h>

#include <any>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "displays/screen_fitter.h"
#include "platform/dispatch/serial_queue.h"
#include "simulated_display_services.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva {

// Reaches into the fitter for what its tests set up and inspect: a fit standing without going
// through the making, the fields the policy cannot hold, and the private operations.
class ScreenFitterTestAccess {
 public:
  using Slot = ScreenFitter::Slot;
  using Holder = ScreenFitter::Holder;
  using ChangeEnd = ScreenFitter::ChangeEnd;
  using CurrentPlan = ScreenFitter::CurrentPlan;

  explicit ScreenFitterTestAccess(std::shared_ptr<ScreenFitter> fitter)
      : fitter_(std::move(fitter)) {}

  ScreenFitter& fitter() { return *fitter_; }
  ScreenFitPolicy& policy() { return fitter_->policy_; }
  std::vector<Slot>& slots() { return fitter_->slots_; }
  std::optional<ScreenFitExpectation>& expectation() { return fitter_->expectation_; }
  std::optional<ScreenFitPlan>& planned() { return fitter_->planned_; }
  std::optional<ScreenFit::Size>& fittedDevice() { return fitter_->fittedDevice_; }
  std::map<std::uint32_t, ScreenFitLayout::Rect>& framesBefore() { return fitter_->framesBefore_; }
  std::optional<Uptime>& lastStep() { return fitter_->lastStep_; }
  MirrorTrouble& trouble() { return fitter_->trouble_; }
  std::set<std::uint32_t>& lingering() { return fitter_->lingering_; }
  std::set<std::int64_t>& released() { return fitter_->released_; }
  std::int64_t& tokens() { return fitter_->tokens_; }
  bool& recheckDisplays() { return fitter_->recheckDisplays_; }
  RefitBudget& refitBudget() { return fitter_->refitBudget_; }
  std::optional<Uuid>& refitAsked() { return fitter_->refitAsked_; }
  Async<ChangeEnd>& change() { return fitter_->change_; }
  bool watchingDisplays() const { return fitter_->displayObserver_.has_value(); }

  std::vector<DisplayAliases::Alias> aliases() const { return fitter_->currentAliases(); }
  std::uint32_t physicalID(std::uint32_t id) const { return fitter_->physicalID(id); }
  static std::string text(const std::vector<ScreenFitCheck::Fault>& faults) {
    return ScreenFitter::text(faults);
  }
  void perform(const ScreenFitPolicy::Effects& effects) { fitter_->perform(effects); }
  CurrentPlan currentPlan(ScreenFit::Size device) const { return fitter_->currentPlan(device); }
  std::function<void()> whenEnded(std::int64_t serial, std::int64_t token) {
    return fitter_->whenEnded(serial, token);
  }
  void willSleep(double stamp) { fitter_->willSleep(stamp); }
  void woke(double stamp) { fitter_->woke(stamp); }
  void displayEnded(std::int64_t serial, std::int64_t token) {
    fitter_->displayEnded(serial, token);
  }
  void displaysChanged(const std::vector<std::uint32_t>& added,
                       const std::vector<std::uint32_t>& removed) {
    fitter_->displaysChanged(added, removed);
  }
  void watchPower() { fitter_->watchPower(); }
  Async<bool> confirmAsMade() { return fitter_->confirmAsMade(); }
  Async<ChangeEnd> restore(ScreenFitPolicy::Reason reason) { return fitter_->restore(reason); }
  Async<> putBack() { return fitter_->putBack(); }
  Async<> releaseDisplays(std::set<std::uint32_t> ids) {
    return fitter_->releaseDisplays(std::move(ids));
  }
  Async<> removeAll() { return fitter_->removeAll(); }
  ChangeEnd cleared(const std::string& step) { return fitter_->cleared(step); }
  ChangeEnd failed() { return fitter_->failed(); }
  Async<> spaced() { return fitter_->spaced(); }
  Async<> coolDown() { return fitter_->coolDown(); }
  Async<> confirmGone(std::set<std::uint32_t> ids) { return fitter_->confirmGone(std::move(ids)); }
  Async<> watchDisplays() { return fitter_->watchDisplays(); }
  Async<> displaysSettled() { return fitter_->displaysSettled(); }
  void logWindows(const std::string& moment) const { fitter_->logWindows(moment); }

  using MadeVirtual = ScreenFitter::MadeVirtual;
  using Settling = ScreenFitter::Settling;
  Async<MadeVirtual> makeVirtual(std::uint32_t monitor, std::int64_t index, std::int64_t count,
                                 ScreenFit::Size size, DisplayArranger::Original original,
                                 std::uint32_t serial, std::int64_t fit) {
    return fitter_->makeVirtual(monitor, index, count, size, original, serial, fit);
  }
  std::vector<std::uint32_t> freeSerials(std::int64_t count) const {
    return fitter_->freeSerials(count);
  }
  std::string describe(const ScreenFitPlan& plan,
                       const std::map<std::uint32_t, DisplayArranger::Original>& originals,
                       ScreenFit::Size device) const {
    return fitter_->describe(plan, originals, device);
  }
  Async<Settling> settled(ScreenFitCheck::Pairs pairs, ScreenFitCheck::Ids ours,
                          std::uint32_t mainMonitor) {
    return fitter_->settled(std::move(pairs), std::move(ours), mainMonitor);
  }
  Async<ChangeEnd> stale(std::string why, bool mirroredAny) {
    return fitter_->stale(std::move(why), mirroredAny);
  }
  Async<ChangeEnd> wentWrong(std::string at, std::vector<ScreenFitCheck::Fault> faults) {
    return fitter_->wentWrong(std::move(at), std::move(faults));
  }
  Async<ChangeEnd> stoppedMidway(ScreenFitCheck::Pairs pairs, std::string text) {
    return fitter_->stoppedMidway(std::move(pairs), std::move(text));
  }
  static std::optional<ScreenFitPolicy::Outcome> outcomeOf(const ChangeEnd& end) {
    return ScreenFitter::outcomeOf(end);
  }

 private:
  std::shared_ptr<ScreenFitter> fitter_;
};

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

// A fitter on its own queue over simulated displays in virtual time: a 1512×982-point built-in
// panel at 2× as the main display, sleep and wake from the test, and every notification and
// screenfit log line recorded.
class ScreenFitterTest : public testing::Test {
 protected:
  using Access = ScreenFitterTestAccess;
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

  // A fit for `device` by `owner` as the fitter would have made it: the main monitor mirrors a
  // virtual display of the planned size, and the policy holds the fit.
  std::uint32_t standFit(const Uuid& owner, ScreenFit::Size device = kPhone);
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
  std::unique_ptr<Access> access;
  Uuid owner = Uuid::random();
  Uuid other = Uuid::random();

 private:
  std::mutex postsLock_;
  std::vector<FitterPost> posts_;
  std::vector<NotificationBus::Observation> observations_;
};

}  // namespace test
}  // namespace orva
