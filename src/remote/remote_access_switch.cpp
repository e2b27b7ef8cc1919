#include "remote/remote_access_switch.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace orva {

std::shared_ptr<RemoteAccessSwitch> RemoteAccessSwitch::make(Parts parts, Delegate& delegate) {
  auto made =
      std::shared_ptr<RemoteAccessSwitch>(new RemoteAccessSwitch(std::move(parts), delegate));
  made->followPower();
  if (made->isEnabled_) made->startWatching();
  return made;
}

RemoteAccessSwitch::RemoteAccessSwitch(Parts parts, Delegate& delegate)
    : parts_(std::move(parts)), delegate_(delegate) {
  if (parts_.power) power_.emplace(parts_.power);
  isEnabled_ = parts_.settings->boolean(kEnabledKey).value_or(false);
  if (power_) onBattery_ = power_->onBattery();
}

RemoteAccessSwitch::~RemoteAccessSwitch() {
  if (timer_) timer_->cancel();
  if (retryWork_) retryWork_->cancel();
  if (pathDebounce_) pathDebounce_->cancel();
}

void RemoteAccessSwitch::followPower() {
  if (!power_) return;
  const std::weak_ptr<RemoteAccessSwitch> weak = weak_from_this();
  power_->onChange = [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->onBattery_ = self->power_->onBattery();
    self->powerUpdate();
    self->tellPhone();
    self->delegate_.stateChanged();
  };
}

// --- the switch ---

void RemoteAccessSwitch::setEnabled(bool on) {
  if (on == isEnabled_) return;
  if (!on) {
    isEnabled_ = false;
    parts_.settings->set(kEnabledKey, false);
    userTurnedOff_ = true;
    stopWatching();
    published();
    delegate_.switched(false);
    return;
  }
  // The question is on screen already: its answer decides.
  if (confirming_) return;
  if (!parts_.confirmOpening) {
    log_.notice("access from outside cannot be switched on here: nobody to ask");
    return;
  }
  confirming_ = true;
  const std::weak_ptr<RemoteAccessSwitch> weak = weak_from_this();
  parts_.confirmOpening([weak](bool approved) {
    auto self = weak.lock();
    if (!self) return;
    self->confirming_ = false;
    // A phone that paired from outside may have switched the feature on while the user read.
    if (!approved || self->isEnabled_) return;
    self->turnOn();
  });
}

bool RemoteAccessSwitch::pairedFromOutside() {
  if (isEnabled_) return false;
  turnOn();
  log_.notice("turned on: a phone paired from outside");
  return true;
}

void RemoteAccessSwitch::turnOn() {
  isEnabled_ = true;
  parts_.settings->set(kEnabledKey, true);
  userTurnedOff_ = false;
  startWatching();
  published();
  delegate_.switched(true);
}

// What follows either turn of the switch, before the pass that sets up or closes everything.
void RemoteAccessSwitch::published() {
  powerUpdate();
  tellPhone();
  delegate_.stateChanged();
}

// --- the clockwork ---

// The timer and the path watch run while the feature is on.
void RemoteAccessSwitch::startWatching() {
  if (timer_) return;
  const std::weak_ptr<RemoteAccessSwitch> weak = weak_from_this();
  timer_ = RepeatingTimer::start(parts_.mainQueue, kRefreshEvery, kRefreshEvery, [weak] {
    if (auto self = weak.lock()) self->delegate_.passDue();
  });
  if (!parts_.watchPath) return;
  pathMonitor_ = parts_.watchPath([weak, queue = parts_.mainQueue](const net::NetworkPath& path) {
    // Only the path is read before the hop: the owner is touched on its own turn.
    queue->async([weak, shape = shape(path)] {
      if (auto self = weak.lock()) self->delegate_.pathChanged(shape);
    });
  });
}

void RemoteAccessSwitch::stopWatching() {
  if (timer_) timer_->cancel();
  timer_.reset();
  pathMonitor_.reset();
  if (pathDebounce_) pathDebounce_->cancel();
  pathDebounce_.reset();
  lastPath_.clear();
}

bool RemoteAccessSwitch::pathIsNew(std::string signature) {
  if (signature == lastPath_) return false;
  lastPath_ = std::move(signature);
  return true;
}

void RemoteAccessSwitch::passWhenSettled() {
  passAfter(&RemoteAccessSwitch::pathDebounce_, kPathSettles);
}

void RemoteAccessSwitch::scheduleRetry() {
  if (failures_ < 0 || static_cast<std::size_t>(failures_) >= kRetries.size()) return;
  const Duration delay = kRetries[static_cast<std::size_t>(failures_)];
  ++failures_;
  passAfter(&RemoteAccessSwitch::retryWork_, delay);
}

void RemoteAccessSwitch::cancelRetry() {
  if (retryWork_) retryWork_->cancel();
  retryWork_.reset();
}

// A pass is due after `delay`, in place of the one `slot` holds; the slot holds it until it runs.
void RemoteAccessSwitch::passAfter(WorkItemRef RemoteAccessSwitch::*slot, Duration delay) {
  if (this->*slot) (this->*slot)->cancel();
  const std::weak_ptr<RemoteAccessSwitch> weak = weak_from_this();
  this->*slot = parts_.mainQueue->asyncAfter(delay, [weak, slot] {
    auto self = weak.lock();
    if (!self) return;
    (self.get()->*slot).reset();
    self->delegate_.passDue();
  });
}

std::string RemoteAccessSwitch::shape(const net::NetworkPath& path) {
  std::string text(net::NetworkPath::text(path.status));
  text += " [";
  for (std::size_t index = 0; index < path.interfaces.size(); ++index) {
    if (index != 0) text += ",";
    text += path.interfaces[index].name;
    text += "/";
    text += net::NetworkPath::text(path.interfaces[index].type);
  }
  text += "] [";
  for (std::size_t index = 0; index < path.gateways.size(); ++index) {
    if (index != 0) text += ",";
    text += path.gateways[index];
  }
  return text + "]";
}

// --- what it publishes ---

void RemoteAccessSwitch::show(Status status) {
  if (status == status_) return;
  status_ = std::move(status);
  log_.notice("status: {}", status_.logText());
  if (!status_.is<Status::Active>() && renewing_) {
    renewing_ = false;
    tellPhone();
  }
  powerUpdate();
  tellPhone();
  delegate_.stateChanged();
}

void RemoteAccessSwitch::renewingNow(bool renewing) {
  if (std::exchange(renewing_, renewing) != renewing) tellPhone();
}

void RemoteAccessSwitch::reachableNow() { lastReachableAt_ = parts_.clock->now(); }

void RemoteAccessSwitch::powerUpdate() {
  if (power_) power_->update(isEnabled_, keepsAwake());
}

bool RemoteAccessSwitch::keepsAwake() const {
  if (status_.is<Status::Active>() || status_.is<Status::PathFinder>()) return true;
  if (status_.is<Status::Problem>() || status_.is<Status::Working>()) {
    return lastReachableAt_.has_value() &&
           parts_.clock->now() - *lastReachableAt_ < kAwakeAfterReachable;
  }
  return false;
}

OutsideStatus RemoteAccessSwitch::outsideStatus() const {
  OutsideStatus status = status_.told();
  status.onBattery = onBattery_;
  status.keptAwake = power_ && power_->assertion() != 0;
  status.renewing = renewing_;
  if (renewing_ && parts_.mapping) {
    if (const auto mappedAt = parts_.mapping->lastMappedAt()) {
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(parts_.clock->now() - *mappedAt).count();
      status.secondsSinceMapped = static_cast<std::uint32_t>(
          std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
    }
  }
  return status;
}

}  // namespace orva
