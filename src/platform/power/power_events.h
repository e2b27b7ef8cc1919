#pragma once

#include <functional>
#include <string>

#include "platform/dispatch/clock.h"

namespace orva {

// Sleep and wake as the host hears them. Each notice carries the uptime at which it was delivered,
// so notices handled later, possibly out of order, can be told apart.
class PowerEvents {
 public:
  enum class Kind {
    willSleep,       // the machine is about to sleep
    didWake,         // the machine is awake again
    screensDidWake,  // the monitors are lit again after a sleep
  };
  using Handler = std::function<void(Kind kind, Uptime stamp)>;

  virtual ~PowerEvents() = default;

  // Starts delivering notices to `handler` (on any thread, constant work only) until the object is
  // destroyed. Called once.
  virtual void start(Handler handler) = 0;
};

// Keeps the machine from going to sleep for a short while, so work that must end before sleep can
// end (the system waits for the holder, up to its own limit).
class SleepDelay {
 public:
  virtual ~SleepDelay() = default;

  // Idempotent: a second hold while held does nothing; release while not held does nothing.
  // `why` is shown to the user by the system's tools.
  virtual void hold(const std::string& why) = 0;
  virtual void release() = 0;
  virtual bool held() const = 0;
};

}  // namespace orva
