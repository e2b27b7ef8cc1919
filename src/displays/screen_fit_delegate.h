#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "displays/screen_fit_policy.h"
#include "platform/dispatch/clock.h"

namespace orva {

// What the parts of a screen fit (its making, its put-back, its watch) ask of the one that owns
// them: to carry out the policy's effects and to hear what only the owner keeps or can reach.
// Called on the owner's queue.
class ScreenFitDelegate {
 public:
  // Carries out the policy's effects in list order.
  virtual void perform(const ScreenFitPolicy::Effects& effects) = 0;
  // The display configuration was changed then.
  virtual void configurationChanged(Uptime when) = 0;
  // Screen fit is off until the program restarts.
  virtual void turnOff() = 0;
  // The running change has ended: display changes held back meanwhile are looked at now.
  virtual void changeEnded() = 0;
  // What a virtual display of the fit `serial` runs when the system ends it: one hop to the owner,
  // which may be gone by then.
  virtual std::function<void()> whenEnded(std::int64_t serial, std::int64_t token) = 0;
  // Runs `work` on the owner's queue once `seconds` of uptime have passed, unless the owner is
  // gone.
  virtual void resumeAfter(double seconds, std::function<void()> work) = 0;
  // What the parts' coroutines hold until they end, and what a timer of theirs finds still there
  // before it runs: the owner, and with it the state they work on.
  virtual std::shared_ptr<const void> keepAlive() = 0;

 protected:
  ~ScreenFitDelegate() = default;
};

}  // namespace orva
