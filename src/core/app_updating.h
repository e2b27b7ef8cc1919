#pragma once

#include <cstdint>
#include <functional>

namespace orva {

// What the host controller tells the app's self-update and what the updater asks of the host. The
// updater lives above the host core; the controller only sees it through this. Confined to the main
// queue.
class AppUpdating {
 public:
  virtual ~AppUpdating() = default;

  // Asked before installing; the reply says whether the host has gone quiet so it may.
  std::function<void(std::function<void(bool)> reply)> quiesce;
  // After a failed install: the host takes phones again.
  std::function<void()> endQuiesce;
  // Whether a phone may pair now (password window or QR ticket), set before every tick().
  bool pairingOpen = false;
  // Told of every change of what the updater shows; the controller passes it on as its own.
  std::function<void()> onChange;

  // Once, after the host server has started.
  virtual void start() = 0;
  // One timer step.
  virtual void tick() = 0;
  // A phone speaking another protocol version knocked.
  virtual void phoneKnocked(std::uint16_t version) = 0;
  virtual void sessionChanged(bool active) = 0;
  virtual void menuVisibleChanged(bool visible) = 0;
};

}  // namespace orva
