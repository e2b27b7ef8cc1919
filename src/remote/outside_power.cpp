#include "remote/outside_power.h"

#include <variant>

#include "platform/log/logger.h"

namespace orva {
namespace {

const Logger kPowerLog(LogCategory::power);

}  // namespace

OutsidePower::OutsidePower(std::shared_ptr<PowerManagement> system) : system_(std::move(system)) {
  // Stopped in the destructor, on this same queue: no reading reaches a gone object.
  system_->watchPowerSource([this](bool onBattery) { sourceChanged(onBattery); });
}

OutsidePower::~OutsidePower() {
  system_->stopWatchingPowerSource();
  release();
  if (activity_) system_->endActivity(*activity_);
}

void OutsidePower::update(bool featureOn, bool reachable) {
  if (!featureOn) {
    if (activity_) system_->endActivity(*activity_);
    activity_.reset();
    release();
    return;
  }
  if (!activity_) activity_ = system_->beginActivity(kActivityOptions, kActivityReason);
  if (reachable && !onBattery_) {
    hold();
  } else {
    release();
  }
}

void OutsidePower::sourceChanged(bool onBattery) {
  if (onBattery == onBattery_) return;
  onBattery_ = onBattery;
  kPowerLog.notice("power source: {}", onBattery ? "battery" : "adapter");
  if (onChange) onChange();
}

void OutsidePower::hold() {
  if (assertion_ != 0) return;
  const auto held = system_->preventIdleSleep(kHoldName);
  if (const auto* refused = std::get_if<PowerManagement::Refusal>(&held)) {
    // Tried again at the next update.
    kPowerLog.error("could not hold off idle sleep: {}", refused->description);
    return;
  }
  assertion_ = std::get<std::uint32_t>(held);
  kPowerLog.notice("keeping the Mac from idle sleep (on power adapter)");
}

void OutsidePower::release() {
  if (assertion_ == 0) return;
  system_->allowIdleSleep(assertion_);
  assertion_ = 0;
  kPowerLog.notice("idle sleep allowed again");
}

}  // namespace orva
