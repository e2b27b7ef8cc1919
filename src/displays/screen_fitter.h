#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "displays/display_aliases.h"
#include "displays/display_arranger.h"
#include "displays/display_watch.h"
#include "displays/mirror_trouble.h"
#include "displays/refit_budget.h"
#include "displays/screen_fit_check.h"
#include "displays/screen_fit_expectation.h"
#include "displays/screen_fit_layout.h"
#include "displays/screen_fit_plan.h"
#include "displays/screen_fit_policy.h"
#include "displays/screen_fit_steps.h"
#include "displays/screen_fit_watch.h"
#include "displays/virtual_display.h"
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
class ScreenFitter : public std::enable_shared_from_this<ScreenFitter> {
 public:
  // Posted on the main queue, in the order the policy's effects were performed.
  static constexpr const char* kChanged = "ORVAScreenFitChanged";  // object: optional Size
  static constexpr const char* kRevokedAtMac = "ORVAScreenFitRevokedAtMac";  // object: Uuid
  static constexpr const char* kEnded = "ORVAScreenFitEnded";  // object: Uuid; "state": uint8_t
  static constexpr const char* kRefitNeeded = "ORVAScreenFitRefitNeeded";  // object: Uuid

  // How a change (making a fit or putting the screen back) ended.
  struct ChangeEnd {
    enum class Kind { stopped, fitted, failed, restored, stale };
    Kind kind = Kind::failed;
    ScreenFitPolicy::Stop stop = ScreenFitPolicy::Stop::ownerLeft;  // when stopped

    static ChangeEnd stopped(ScreenFitPolicy::Stop stop) { return {Kind::stopped, stop}; }
    static ChangeEnd of(Kind kind) { return {kind, ScreenFitPolicy::Stop::ownerLeft}; }
    friend bool operator==(const ChangeEnd&, const ChangeEnd&) = default;
  };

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

  friend class ScreenFitterTestAccess;

  // A virtual display kept alive for as long as a slot needs it; letting go of it removes the
  // display, for every copy of the slot.
  struct Holder {
    std::optional<VirtualDisplay> value;
  };
  // One monitor fitted (or being fitted) to a virtual display.
  struct Slot {
    std::uint32_t physicalID = 0;
    DisplayArranger::Original original;
    ScreenFit::Size size;
    std::string physicalName;
    std::uint32_t virtualID = 0;
    std::shared_ptr<Holder> holder;
    std::int64_t token = 0;
  };

  explicit ScreenFitter(Dependencies dependencies);

  // A change exists until it has ended; one that ended before the fitter stored it counts as none.
  bool changing() const { return change_.valid() && !change_.isDone(); }

  // Front
  template <class T>
  Async<> answer(Async<T> operation, QueueRef replyQueue, std::function<void(T)> reply);
  Async<bool> releaseFit(Uuid owner);
  void leave(const Uuid& owner);
  std::vector<DisplayAliases::Alias> currentAliases() const;
  std::uint32_t physicalID(std::uint32_t display) const;
  void perform(const ScreenFitPolicy::Effects& effects);
  void startTimer(std::int64_t token, double seconds);
  void cancelTimer();
  void announce(const std::optional<ScreenFit::Size>& size);
  static std::vector<ScreenFitPlan::Observed> observe(
      const std::vector<DisplayArranger::ScreenState>& screens);
  static std::string text(const std::vector<ScreenFitCheck::Fault>& faults);
  void setLastChange(Uptime when);
  void setBroken();

  // Display and power events
  Async<bool> confirmAsMade();
  std::optional<ScreenFitWatch::Verdict> classifyMadeFit() const;
  void willSleep(double stamp);
  void woke(double stamp);
  bool isNewPowerEvent(double stamp);
  void displayEnded(std::int64_t serial, std::int64_t token);
  // What a virtual display of the fit `serial` runs when the system ends it: one hop to the
  // fitter, which may be gone by then.
  std::function<void()> whenEnded(std::int64_t serial, std::int64_t token);
  void displaysChanged(const std::vector<std::uint32_t>& added,
                       const std::vector<std::uint32_t>& removed);
  void changedUnderFit(const ScreenFitWatch::Change& change, const std::string& changeLine);
  void lookAgainNotAsMade();
  void lookedAgain();
  void giveUpNotAsMade();
  static std::uint32_t mainOf(const std::vector<DisplayArranger::ScreenState>& screens);
  struct CurrentPlan {
    ScreenFitPlan plan;
    std::map<std::uint32_t, DisplayArranger::Original> originals;
    std::vector<ScreenFitPlan::Screen> screens;
    std::optional<std::uint32_t> only = std::nullopt;  // the monitor the plan is limited to
  };
  // With the main-only scope, limited to the main display's monitor (`only`).
  CurrentPlan currentPlan(ScreenFit::Size device) const;

  // Fit requests
  Async<ScreenFitPolicy::Outcome> fitScreen(Uuid owner, std::optional<std::uint32_t> viewing,
                                            ScreenFit::Size device);
  Async<std::optional<ScreenFitPolicy::Outcome>> fitPass(Uuid owner,
                                                         std::optional<std::uint32_t> viewing,
                                                         ScreenFit::Size device);
  Async<std::optional<ScreenFitPolicy::Outcome>> ended(Async<ChangeEnd> change, Uuid owner,
                                                       std::optional<std::uint32_t> viewing);
  static bool usableShape(ScreenFit::Size device);
  // What a change's end means for a session that waited for it and holds no fit; none: plan again.
  static std::optional<ScreenFitPolicy::Outcome> outcomeOf(const ChangeEnd& end);

  // Making a fit
  struct Making {
    std::int64_t serial = 0;
    ScreenFitPlan plan;
    std::map<std::uint32_t, DisplayArranger::Original> originals;
    std::vector<ScreenFitPlan::Screen> screens;
    std::optional<std::uint32_t> only;
    ScreenFit::Size device;
    std::map<std::uint32_t, ScreenFit::Size> sizes = {};  // of each target's virtual display
    std::uint32_t mainMonitor = 0;
    ScreenFitCheck::Pairs pairs = {};  // mirrored so far
  };
  Async<ChangeEnd> make(Making making);
  Async<ChangeEnd> makeFit(Making& making);
  Async<std::optional<ChangeEnd>> makeVirtualDisplays(Making& making);
  std::vector<ScreenFitSteps::Step> planSteps(const Making& making) const;
  Async<std::optional<ChangeEnd>> mirrorStep(Making& making, ScreenFitSteps::Step step,
                                             std::string label);
  Async<std::optional<ChangeEnd>> giveVirtualItsMode(Making& making, const Slot& slot,
                                                     const std::string& label);
  Async<ChangeEnd> finish(Making& making, Uptime start);
  enum class MadeVirtual { made, refused, neverOnline };
  Async<MadeVirtual> makeVirtual(std::uint32_t monitor, std::int64_t index, std::int64_t count,
                                 ScreenFit::Size size, DisplayArranger::Original original,
                                 std::uint32_t serial, std::int64_t fit);
  std::vector<std::uint32_t> freeSerials(std::int64_t count) const;
  std::string describe(const ScreenFitPlan& plan,
                       const std::map<std::uint32_t, DisplayArranger::Original>& originals,
                       ScreenFit::Size device) const;
  std::string screenName(std::uint32_t display) const;
  std::uint32_t mainDisplay() const;
  std::optional<DisplayServices::Display> displayNow(std::uint32_t display) const;

  // Settling, stale changes and stops
  struct Settling {
    ScreenFitCheck::Verdict verdict;
    std::int64_t milliseconds = 0;
  };
  Async<Settling> settled(ScreenFitCheck::Pairs pairs, ScreenFitCheck::Ids ours,
                          std::uint32_t mainMonitor);
  Async<ChangeEnd> stale(std::string why, bool mirroredAny);
  Async<ChangeEnd> wentWrong(std::string at, std::vector<ScreenFitCheck::Fault> faults);
  Async<ChangeEnd> stoppedMidway(ScreenFitCheck::Pairs pairs, std::string text);
  ScreenFitCheck::Ids ours() const;

  // Putting the screen back
  Async<ChangeEnd> restore(ScreenFitPolicy::Reason reason);
  Async<> putBack();
  Async<> releaseDisplays(std::set<std::uint32_t> ids);
  Async<> removeAll();
  ChangeEnd cleared(const std::string& step);
  ChangeEnd failed();
  Async<> spaced();
  Async<> coolDown();
  Async<> confirmGone(std::set<std::uint32_t> ids);
  void logFramesAfterPutBack() const;

  // Watching a made fit
  void watchPower();
  Async<> watchDisplays();
  Async<> displaysSettled();
  void logWindows(const std::string& moment) const;
  void logWindowsLater(const std::string& moment) const;

  double secondsSince(Uptime then) const;
  // Truncated, as log lines give them.
  std::int64_t millisecondsSince(Uptime then) const;
  // "3,5" or "3, 5", ascending as given.
  static std::string joinIds(const std::vector<std::uint32_t>& ids, const char* separator);
  // "[3, 5]"
  static std::string bracketed(const std::vector<std::uint32_t>& ids);
  // "+[4] −[2,9]"
  static std::string changeText(const std::vector<std::uint32_t>& added,
                                const std::vector<std::uint32_t>& removed);

  const QueueRef queue_;
  const QueueRef displayQueue_;
  const std::shared_ptr<DisplayServices> displays_;
  const DisplayArranger arranger_;
  const std::shared_ptr<NotificationBus> bus_;
  const std::shared_ptr<DisplayWatch> displayWatch_;
  const std::shared_ptr<PowerEvents> power_;
  const std::shared_ptr<SleepDelay> sleepDelay_;
  const Scope scope_;

  // Confined to the queue.
  ScreenFitPolicy policy_;
  Async<ChangeEnd> change_;  // the running change; at most one
  std::vector<Slot> slots_;
  std::optional<ScreenFitPlan> planned_;
  std::optional<ScreenFit::Size> fittedDevice_;
  WorkItemRef timer_;
  bool watchingPower_ = false;
  std::optional<NotificationBus::Observation> displayObserver_;
  bool recheckDisplays_ = false;
  RefitBudget refitBudget_;
  std::optional<Uuid> refitAsked_;
  std::vector<std::uint32_t> leftoversLogged_;
  std::optional<Uptime> lastStep_;
  std::set<std::uint32_t> lingering_;
  MirrorTrouble trouble_;
  std::optional<ScreenFitExpectation> expectation_;
  std::map<std::uint32_t, ScreenFitLayout::Rect> framesBefore_;
  bool lookAgainPending_ = false;
  double lastPowerEvent_ = 0;
  std::int64_t tokens_ = 0;
  std::set<std::int64_t> released_;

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
