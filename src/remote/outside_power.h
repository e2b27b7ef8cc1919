#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/power/power_management.h"

namespace orva {

// Keeps the computer reachable while remote access waits for a phone from outside. While the
// feature is on it marks the process busy; while the computer is also reachable from outside
// (or was a short while ago) and runs on its power adapter, it holds off idle sleep. It never
// does so on battery. It follows the power source and says when it changed, so the phone can be
// told. The remote-access controller owns the one instance and decides when to call `update`;
// this class carries the decision out. Used on the queue the power source reports on (the main
// queue).
class OutsidePower {
 public:
  // The idle-sleep hold, as the system's tools list it.
  static constexpr const char* kHoldName = "ORVA outside wait";
  // The process activity: user-initiated work that still lets the computer sleep when idle.
  static constexpr std::uint64_t kActivityOptions = 0x00EFFFFF;
  static constexpr const char* kActivityReason = "밖에서 연결 대기";

  // Starts following the power source.
  explicit OutsidePower(std::shared_ptr<PowerManagement> system);
  // Stops following the power source, lets idle sleep happen again and ends the activity.
  ~OutsidePower();
  OutsidePower(const OutsidePower&) = delete;
  OutsidePower& operator=(const OutsidePower&) = delete;

  // Told after the power source changed. Set by the controller.
  std::function<void()> onChange;

  // `reachable` is the controller's verdict that the computer should be kept awake for phones.
  void update(bool featureOn, bool reachable);

  bool onBattery() const { return onBattery_; }
  // The id of the idle-sleep hold; 0 while none is held.
  std::uint32_t assertion() const { return assertion_; }

 private:
  void sourceChanged(bool onBattery);
  void hold();
  void release();

  const std::shared_ptr<PowerManagement> system_;
  bool onBattery_ = false;
  std::optional<PowerManagement::Activity> activity_;
  std::uint32_t assertion_ = 0;
};

}  // namespace orva
