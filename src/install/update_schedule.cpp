#include "install/update_schedule.h"

#include <algorithm>
#include <utility>

#include "protocol/host_message.h"

namespace orva {

namespace {

UpdatePhase initialUpdatePhase(std::optional<UpdateOff> off, bool hasFeed) {
  if (off) return UpdatePhase::off(*off);
  if (!hasFeed) return UpdatePhase::off(UpdateOff::turnedOff);
  return UpdatePhase::current();
}

}  // namespace

UpdateSchedule::UpdateSchedule(ContinuousTime created, std::optional<UpdateOff> off, bool hasFeed,
                               bool argumentFeed)
    : off_(off),
      hasFeed_(hasFeed),
      phase_(initialUpdatePhase(off, hasFeed)),
      quietSince_(created),
      nextCheck_(created + (argumentFeed ? kFirstCheckWithArgumentFeed : kFirstCheck)) {}

bool UpdateSchedule::allows(UpdateGate::Step step, ContinuousTime now) const {
  if (sessionActive_) return false;
  const auto quiet = now - quietSince_;
  const bool urgent =
      (decision_ && std::holds_alternative<UpdateDecision::InstallUrgently>(decision_->value)) ||
      (urgentCheck_ && !staged());
  switch (step) {
    case UpdateGate::Step::check:
    case UpdateGate::Step::download: return quiet >= kQuietForCheck || urgent;
    case UpdateGate::Step::install:
      if (menuVisible_ || pairingOpen_) return false;
      return quiet >= kQuietForInstall || urgent;
    case UpdateGate::Step::installFromMenu: return true;
  }
  return false;
}

void UpdateSchedule::expirePhoneNotice(ContinuousTime now) {
  if (phoneNewerSince_ && now - *phoneNewerSince_ > kNewerPhoneNotice) {
    phoneNewerSince_.reset();
    phoneIsNewer_ = false;
  }
}

UpdateSchedule::Action UpdateSchedule::tick(ContinuousTime now) {
  expirePhoneNotice(now);
  if (!on() || checking_ || phase_.is<UpdatePhase::Installing>()) return Action::nothing;
  if (!staged()) {
    if (now < nextCheck_ || !allows(UpdateGate::Step::check, now)) return Action::nothing;
    lastAttempt_ = now;
    checking_ = true;
    return Action::check;
  }
  if (!canQuiesce_ || !allows(UpdateGate::Step::install, now)) return Action::nothing;
  phase_ = UpdatePhase::installing();
  return Action::install;
}

UpdateSchedule::AfterSession UpdateSchedule::sessionChanged(bool active, ContinuousTime now) {
  if (active == sessionActive_) return AfterSession::nothing;
  sessionActive_ = active;
  if (!active) {
    quietSince_ = now;
    return AfterSession::tick;
  }
  if (!checking_ || staged()) return AfterSession::tick;
  // The check starts over once the phone has gone and the gate lets it.
  checking_ = false;
  if (phase_.is<UpdatePhase::Downloading>()) phase_ = UpdatePhase::current();
  nextCheck_ = now;
  return AfterSession::cancelCheckAndTick;
}

bool UpdateSchedule::menuVisibleChanged(bool visible, ContinuousTime now) {
  menuVisible_ = visible;
  if (!visible) return true;
  if (staged() || checking_) return false;
  if (lastAttempt_ && now - *lastAttempt_ < kPanelPullsAfter) return false;
  nextCheck_ = std::min(nextCheck_, now);
  return true;
}

bool UpdateSchedule::phoneKnocked(std::uint16_t version, ContinuousTime now) {
  // Phones of this host's own protocol never knock.
  if (version == host::Welcome::kVersion) return false;
  if (version > host::Welcome::kVersion && off_) {
    phoneNewerSince_ = now;
    phoneIsNewer_ = true;
  }
  if (off_) return false;
  if (staged() || checking_) return false;
  if (lastPhoneTrigger_ && now - *lastPhoneTrigger_ < kKnockSpacing) return false;
  lastPhoneTrigger_ = now;
  urgentCheck_ = true;
  nextCheck_ = now;
  return true;
}

UpdateSchedule::AfterFetch UpdateSchedule::fetched(const UpdateDecision& decision,
                                                   ContinuousTime now) {
  decision_ = decision;
  urgentCheck_ = false;
  const bool toInstall = std::holds_alternative<UpdateDecision::Install>(decision.value) ||
                         std::holds_alternative<UpdateDecision::InstallUrgently>(decision.value);
  if (!toInstall) {
    checking_ = false;
    failures_ = 0;
    nextCheck_ = now + kAfterSuccess;
    const bool waits = std::holds_alternative<UpdateDecision::WaitForPhones>(decision.value);
    phase_ = waits ? UpdatePhase::waitingForPhones() : UpdatePhase::current();
    return waits ? AfterFetch::waitForPhones : AfterFetch::stay;
  }
  if (allows(UpdateGate::Step::download, now)) {
    phase_ = UpdatePhase::downloading();
    return AfterFetch::download;
  }
  checking_ = false;
  failures_ = 0;
  nextCheck_ = now;
  return AfterFetch::later;
}

void UpdateSchedule::prepared(std::string title, ContinuousTime now) {
  phase_ = UpdatePhase::ready(title);
  stagedTitle_ = std::move(title);
  checking_ = false;
  failures_ = 0;
  nextCheck_ = now + kAfterSuccess;
}

void UpdateSchedule::checkFailed(ContinuousTime now) {
  if (phase_.is<UpdatePhase::Downloading>()) phase_ = UpdatePhase::current();
  finishFailedAttempt(now);
}

bool UpdateSchedule::installNow(ContinuousTime now) {
  if (!canQuiesce_ || !phase_.is<UpdatePhase::Ready>() || !staged() ||
      !allows(UpdateGate::Step::installFromMenu, now)) {
    return false;
  }
  phase_ = UpdatePhase::installing();
  return true;
}

void UpdateSchedule::quiesceRefused() {
  if (stagedTitle_) phase_ = UpdatePhase::ready(*stagedTitle_);
}

void UpdateSchedule::installFailed(ContinuousTime now) {
  stagedTitle_.reset();
  decision_.reset();
  phase_ = UpdatePhase::current();
  finishFailedAttempt(now);
}

UpdateSchedule::Seconds UpdateSchedule::backOff(int failures) {
  if (failures <= 1) return Seconds{900};
  if (failures == 2) return Seconds{3'600};
  return Seconds{21'600};
}

void UpdateSchedule::finishFailedAttempt(ContinuousTime now) {
  checking_ = false;
  failures_ += 1;
  urgentCheck_ = false;
  nextCheck_ = now + backOff(failures_);
}

}  // namespace orva
