#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "install/update_decision.h"
#include "install/update_gate.h"
#include "install/update_off.h"
#include "install/update_phase.h"
#include "platform/dispatch/clock.h"

namespace orva {

// When the self-update looks at its feed and when it may install: the start-up delay, the back-off
// after failures, phone knocks, and the quiet-time gate that keeps every step away from a phone
// session, the open panel and an open pairing window. Pure: every call takes the time (on the
// continuous clock) and says what to do; the updater does it and reports the outcome back.
class UpdateSchedule {
 public:
  using Seconds = std::chrono::seconds;
  static constexpr Seconds kFirstCheck{90};
  static constexpr Seconds kFirstCheckWithArgumentFeed{5};
  static constexpr Seconds kQuietForCheck{30};
  static constexpr Seconds kQuietForInstall{120};
  static constexpr Seconds kKnockSpacing{120};
  static constexpr Seconds kPanelPullsAfter{300};
  static constexpr Seconds kAfterSuccess{21'600};
  static constexpr Seconds kNewerPhoneNotice{3'600};

  // What a tick asks of the updater.
  enum class Action { nothing, check, install };
  // What a fetched release leads to.
  enum class AfterFetch { stay, waitForPhones, download, later };
  // What a change of the phone session asks of the updater.
  enum class AfterSession { nothing, tick, cancelCheckAndTick };

  // `off`: why updating is off, if it is; `hasFeed`: a usable feed was found; `argumentFeed`: a
  // feed was given at launch, accepted or not, which brings the first check forward.
  UpdateSchedule(ContinuousTime created, std::optional<UpdateOff> off, bool hasFeed,
                 bool argumentFeed);

  const UpdatePhase& phase() const { return phase_; }
  bool phoneIsNewer() const { return phoneIsNewer_; }
  bool sessionActive() const { return sessionActive_; }
  bool checking() const { return checking_; }
  bool staged() const { return stagedTitle_.has_value(); }
  bool urgentCheck() const { return urgentCheck_; }
  int failures() const { return failures_; }
  ContinuousTime nextCheck() const { return nextCheck_; }
  const std::optional<UpdateDecision>& decision() const { return decision_; }
  // Whether updating is on at all: not off and a feed to read.
  bool on() const { return !off_ && hasFeed_; }

  // The quiet-time gate.
  bool allows(UpdateGate::Step step, ContinuousTime now) const;

  // One step of the updater's clock. A check it asks for counts as started; an install it asks
  // for turns the phase to installing.
  Action tick(ContinuousTime now);
  // Clears the newer-phone notice once it is old.
  void expirePhoneNotice(ContinuousTime now);
  AfterSession sessionChanged(bool active, ContinuousTime now);
  void setPairingOpen(bool open) { pairingOpen_ = open; }
  // Whether the host can be asked to stop taking phones; without it nothing is installed.
  void setCanQuiesce(bool can) { canQuiesce_ = can; }
  // Whether the updater should tick now.
  bool menuVisibleChanged(bool visible, ContinuousTime now);
  // A phone of another protocol than this host's knocked. True when it starts an urgent check:
  // the updater logs it and ticks.
  bool phoneKnocked(std::uint16_t version, ContinuousTime now);

  // The feed named a release and the decision on it is `decision`.
  AfterFetch fetched(const UpdateDecision& decision, ContinuousTime now);
  // The release titled `title` is downloaded and verified; the updater ticks next.
  void prepared(std::string title, ContinuousTime now);
  // The check failed (not cancelled): back-off.
  void checkFailed(ContinuousTime now);

  // The panel's install action: true when it may install now, the phase then installing.
  bool installNow(ContinuousTime now);
  // The server would not stop taking phones: staged again, asked again later.
  void quiesceRefused();
  // The install failed: the staged copy and the decision go, back-off.
  void installFailed(ContinuousTime now);

  // The wait after `failures` failed checks or installs in a row: 900, 3,600, then 21,600 s.
  static Seconds backOff(int failures);

 private:
  // A failed check or install: the next check after the back-off for the failures in a row.
  void finishFailedAttempt(ContinuousTime now);

  std::optional<UpdateOff> off_;
  bool hasFeed_;
  UpdatePhase phase_;
  bool sessionActive_ = false;
  ContinuousTime quietSince_;
  std::optional<ContinuousTime> lastAttempt_;
  bool pairingOpen_ = false;
  bool menuVisible_ = false;
  ContinuousTime nextCheck_;
  int failures_ = 0;
  std::optional<ContinuousTime> lastPhoneTrigger_;
  bool urgentCheck_ = false;
  std::optional<ContinuousTime> phoneNewerSince_;
  bool phoneIsNewer_ = false;
  std::optional<UpdateDecision> decision_;
  std::optional<std::string> stagedTitle_;
  bool checking_ = false;
  bool canQuiesce_ = true;
};

}  // namespace orva
