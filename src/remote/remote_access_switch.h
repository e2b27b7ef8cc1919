#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/dispatch/repeating_timer.h"
#include "platform/dispatch/work_item.h"
#include "platform/log/logger.h"
#include "platform/net/network_path.h"
#include "platform/power/power_management.h"
#include "platform/settings/settings.h"
#include "remote/outside_mapping.h"
#include "remote/outside_power.h"
#include "remote/remote_access_status.h"
#include "values/outside_status.h"

namespace orva {

// The feature switch of access from outside and its clockwork: asking the user before it opens the
// computer to the internet, the retries after failed passes, the refresh timer and the network
// path watch while on, keeping the computer awake, and the status it publishes to the panel and
// tells the phone. It decides when a pass is due; its owner runs it. Confined to the main queue;
// tells its owner through one delegate.
class RemoteAccessSwitch : public std::enable_shared_from_this<RemoteAccessSwitch> {
 public:
  using Status = RemoteAccessStatus;

  // Asks the user whether to open this computer to the internet; `answer` gets true for "켜기",
  // later, on the main queue.
  using Confirmation = std::function<void(std::function<void(bool)> answer)>;

  static constexpr std::string_view kEnabledKey = "remoteAccessEnabled";
  // The delays of the retries after failed passes, in order; none follows the last.
  static constexpr std::array<Duration, 6> kRetries = {
      std::chrono::seconds(5),  std::chrono::seconds(15),  std::chrono::seconds(30),
      std::chrono::seconds(60), std::chrono::seconds(120), std::chrono::seconds(240)};
  // A pass follows at least this often while the feature is on.
  static constexpr Duration kRefreshEvery = std::chrono::seconds(300);
  // A burst of network changes leads to one pass this long after the last.
  static constexpr Duration kPathSettles = std::chrono::milliseconds(2000);
  // A computer that was reachable a moment ago stays awake this long while it sets up again.
  static constexpr Duration kAwakeAfterReachable = std::chrono::seconds(1800);

  class Delegate {
   public:
    virtual ~Delegate() = default;
    // A retry, the refresh timer or a settled network change: a pass is due.
    virtual void passDue() = 0;
    // The network path changed, as its shape says; on the main queue.
    virtual void pathChanged(const std::string& shape) = 0;
    // The switch was turned, and the new state published: a pass follows.
    virtual void switched(bool on) = 0;
    // What the phone is told changed, or may have.
    virtual void tellPhone(OutsideStatus status) = 0;
    // The published state changed.
    virtual void stateChanged() = 0;
  };

  struct Parts {
    QueueRef mainQueue;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Settings> settings;
    // When the mapping was last made: its age is told while it is being renewed. None: no age.
    std::shared_ptr<OutsideMapping> mapping;
    std::shared_ptr<PowerManagement> power;
    Confirmation confirmOpening;
    std::function<std::unique_ptr<net::NetworkPathWatch>(net::NetworkPathWatch::Report)> watchPath;
  };

  // Follows the power source, and while the feature is on starts the timer and the path watch.
  static std::shared_ptr<RemoteAccessSwitch> make(Parts parts, Delegate& delegate);
  ~RemoteAccessSwitch();
  RemoteAccessSwitch(const RemoteAccessSwitch&) = delete;
  RemoteAccessSwitch& operator=(const RemoteAccessSwitch&) = delete;

  // --- the switch ---

  // Switching on asks the user first; switching off does not.
  void setEnabled(bool on);
  // Switches on without asking; true when this call did.
  bool pairedFromOutside();
  // Whether the user switched off since the last pass that closed everything; that pass ends the
  // QR door too. Taking it clears it.
  bool takeUserTurnedOff() { return std::exchange(userTurnedOff_, false); }
  bool isEnabled() const { return isEnabled_; }
  bool userTurnedOff() const { return userTurnedOff_; }

  // --- the clockwork ---

  // Plans the next retry after a failed pass; after the last, only the timer, a network change or
  // another trigger runs a pass.
  void scheduleRetry();
  void cancelRetry();
  // The next failure waits the first delay again.
  void retriesStartOver() { failures_ = 0; }
  int failures() const { return failures_; }
  bool retryPending() const { return retryWork_ && !retryWork_->isCancelled(); }
  // Whether the network path is a new one since the last; the watch starts each run afresh.
  bool pathIsNew(std::string signature);
  // A pass follows once the network has settled.
  void passWhenSettled();
  bool settling() const { return pathDebounce_ != nullptr; }
  bool watching() const { return timer_ != nullptr; }

  // --- what it publishes ---

  const Status& status() const { return status_; }
  // Whether the user's look at the panel should try again: only a problem or a refused local
  // network may have cleared up since.
  bool triesAgainWhenLookedAt() const {
    return isEnabled_ && (status_.is<Status::Problem>() || status_.is<Status::NeedsLocalNetwork>());
  }
  // Shows the status: logged, told to the phone and published, each only when it changed.
  void show(Status status);
  // Tells the phone when the mapping starts or stops being renewed.
  void renewingNow(bool renewing);
  bool renewing() const { return renewing_; }
  // The computer was reachable just now: it stays awake a while after.
  void reachableNow();
  const std::optional<Date>& reachableAt() const { return lastReachableAt_; }
  bool onBattery() const { return onBattery_; }
  // What the phone is told.
  OutsideStatus outsideStatus() const;
  // Whether the computer should be kept awake for a phone now.
  bool keepsAwake() const;
  // Holds or lets go of the computer's sleep as the state now asks.
  void powerUpdate();
  void tellPhone() { delegate_.tellPhone(outsideStatus()); }

  // A network path as text; any change of its status, interfaces or gateways changes it.
  static std::string shape(const net::NetworkPath& path);

 private:
  RemoteAccessSwitch(Parts parts, Delegate& delegate);
  void followPower();
  void turnOn();
  void published();
  void startWatching();
  void stopWatching();
  void passAfter(WorkItemRef RemoteAccessSwitch::*slot, Duration delay);

  Parts parts_;
  Delegate& delegate_;
  const Logger log_{LogCategory::remote};
  std::optional<OutsidePower> power_;

  bool isEnabled_ = false;
  bool confirming_ = false;  // the question is on screen
  bool userTurnedOff_ = false;
  Status status_;
  bool renewing_ = false;
  bool onBattery_ = false;
  std::optional<Date> lastReachableAt_;

  int failures_ = 0;
  WorkItemRef retryWork_;
  RepeatingTimerRef timer_;
  std::unique_ptr<net::NetworkPathWatch> pathMonitor_;
  WorkItemRef pathDebounce_;
  std::string lastPath_;
};

}  // namespace orva
