#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "displays/display_aliases.h"
#include "displays/display_watch.h"
#include "displays/screen_fit_change_end.h"
#include "displays/screen_fit_delegate.h"
#include "displays/screen_fit_displays.h"
#include "displays/screen_fit_maker.h"
#include "displays/screen_fit_performer.h"
#include "displays/screen_fit_policy.h"
#include "displays/screen_fit_put_back.h"
#include "displays/screen_fit_state.h"
#include "displays/screen_fit_watcher.h"
#include "platform/dispatch/async.h"
#include "platform/dispatch/queue.h"
#include "platform/display_services.h"
#include "platform/log/logger.h"
#include "platform/notify/notification_bus.h"
#include "platform/power/power_events.h"
#include "platform/uuid.h"
#include "values/screen_fit_size.h"

namespace orva {

// Gives the desktop a phone's shape and puts it back: the one object that owns screen fit. It asks
// ScreenFitPolicy what to do with every request and event, carries the answers out against the
// display configuration and tells sessions of later changes through four notifications.
//
// Its operations run on its own queue and interleave at their waits: while one waits seconds for a
// reconfiguration to settle, a hand-back, a departure or a display or power event may run, so
// every decision after a wait is taken afresh from the policy. Display changes run on the display
// queue (the main queue), reads of the configuration on the fitter's own.
//
// The making, the put-back, the watch and the carrying out of the policy's effects are parts of
// their own, each handed the one state the fitter keeps; the fitter brings requests and events
// onto its queue and hands them to the parts.
class ScreenFitter final : public std::enable_shared_from_this<ScreenFitter>,
                           private ScreenFitDelegate {
 public:
  // Posted on the main queue, in the order the policy's effects were performed.
  static constexpr const char* kChanged = ScreenFitPerformer::kChanged;  // object: optional Size
  static constexpr const char* kRevokedAtMac = ScreenFitPerformer::kRevokedAtMac;  // object: Uuid
  // object: Uuid; "state": uint8_t
  static constexpr const char* kEnded = ScreenFitPerformer::kEnded;
  static constexpr const char* kRefitNeeded = ScreenFitPerformer::kRefitNeeded;  // object: Uuid

  // How a change (making a fit or putting the screen back) ended.
  using ChangeEnd = ScreenFitChangeEnd;

  // Which monitors a plan may fit. The product fits the main monitor only; every monitor is kept
  // for the paths of making a fit in several steps.
  enum class Scope { mainOnly, everyMonitor };

  struct Dependencies {
    QueueRef queue;         // the fitter's own ("qba.screenfit")
    QueueRef displayQueue;  // where the configuration is changed: the main queue
    std::shared_ptr<DisplayServices> displays;
    std::shared_ptr<NotificationBus> bus;  // posts on the main queue
    std::shared_ptr<DisplayWatch> displayWatch;
    std::shared_ptr<PowerEvents> power;
    std::shared_ptr<SleepDelay> sleepDelay;  // held while a fit stands
    Scope scope = Scope::mainOnly;
  };

  static std::shared_ptr<ScreenFitter> make(Dependencies dependencies);
  ScreenFitter(const ScreenFitter&) = delete;
  ScreenFitter& operator=(const ScreenFitter&) = delete;

  // --- from any thread; replies run on the queue given ---

  // Fits the screen to a phone of `device` points that watches `viewing` (a virtual display's id is
  // taken for its monitor's). Never fails to answer; the answer may take seconds.
  void fit(const Uuid& owner, std::optional<std::uint32_t> viewing, ScreenFit::Size device,
           QueueRef replyQueue, std::function<void(ScreenFitPolicy::Outcome)> reply);

  // Hands the fit back. `reply` hears whether the session held or was making it, only once a
  // running change (the put-back this starts, say) has ended.
  void release(const Uuid& owner, QueueRef replyQueue, std::function<void(bool)> reply);
  // The phone turned fit off while its fit is being made: it stops at the next check point.
  void stopMaking(const Uuid& owner);
  // The session's connection closed.
  void left(const Uuid& owner);
  // The user at the computer takes the screen back. Does not wait.
  void revokeAtMac();
  // The fitted virtual displays under their monitors' ids and names, for the display list.
  void aliases(QueueRef replyQueue, std::function<void(std::vector<DisplayAliases::Alias>)> reply);

  // Screen fit is off until the program restarts. Any thread, never waits for the fitter.
  bool broken() const;
  // Virtual displays can be made here and screen fit is not broken. Any thread; asks the display
  // services, so not for hot paths.
  bool fitPossible() const;
  // When the fitter last changed the display configuration. Any thread.
  std::optional<Uptime> lastChange() const;

  const QueueRef& coroutineQueue() const { return queue_; }

 private:
  static const Logger kLog;

  explicit ScreenFitter(Dependencies dependencies);

  // Front
  template <class T>
  Async<> answer(Async<T> operation, QueueRef replyQueue, std::function<void(T)> reply);
  Async<bool> releaseFit(Uuid owner);
  void leave(const Uuid& owner);

  // ScreenFitDelegate
  void perform(const ScreenFitPolicy::Effects& effects) override;
  void configurationChanged(Uptime when) override;
  void turnOff() override;
  void changeEnded() override;
  std::function<void()> whenEnded(std::int64_t serial, std::int64_t token) override;
  void resumeAfter(double seconds, std::function<void()> work) override;
  std::shared_ptr<const void> keepAlive() override { return shared_from_this(); }

  // Hearing power and display events on the fitter's queue
  void watchPower();
  Async<> watchDisplays();

  // Fit requests
  Async<ScreenFitPolicy::Outcome> fitScreen(Uuid owner, std::optional<std::uint32_t> viewing,
                                            ScreenFit::Size device);
  Async<std::optional<ScreenFitPolicy::Outcome>> fitPass(Uuid owner,
                                                         std::optional<std::uint32_t> viewing,
                                                         ScreenFit::Size device);
  Async<std::optional<ScreenFitPolicy::Outcome>> ended(Async<ChangeEnd> change, Uuid owner,
                                                       std::optional<std::uint32_t> viewing);
  // Not yet refused with a reason of its own in the log; the answer when it is.
  std::optional<ScreenFitPolicy::Outcome> heldBack(const ScreenFitState::CurrentPlan& current);

  const QueueRef queue_;
  const std::shared_ptr<NotificationBus> bus_;
  const std::shared_ptr<DisplayWatch> displayWatch_;
  const std::shared_ptr<PowerEvents> power_;
  const Scope scope_;
  const ScreenFitDisplays displays_;

  // Confined to the queue.
  ScreenFitState state_;
  ScreenFitPutBack putBack_;
  ScreenFitMaker maker_;
  ScreenFitWatcher watcher_;
  ScreenFitPerformer performer_;
  bool watchingPower_ = false;
  std::optional<NotificationBus::Observation> displayObserver_;

  // Read from any thread.
  mutable std::mutex brokenLock_;
  bool broken_ = false;
  mutable std::mutex lastChangeLock_;
  std::optional<Uptime> lastChange_;
};

template <class T>
Async<> ScreenFitter::answer(Async<T> operation, QueueRef replyQueue,
                             std::function<void(T)> reply) {
  T result = co_await operation;
  replyQueue->async([reply = std::move(reply), result = std::move(result)] { reply(result); });
}

}  // namespace orva
