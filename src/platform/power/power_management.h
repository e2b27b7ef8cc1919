#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

namespace orva {

// What the system offers a program that waits for work to come from outside: holding off the
// sleep that idleness brings, marking itself busy with work the user asked for, and telling
// whether the machine runs on its battery. Used on one queue, the one its readings arrive on.
// Its header brings in no D-Bus library, so the remote-access layer can hold one.
class PowerManagement {
 public:
  // Why the system would not hold off idle sleep, for the log.
  struct Refusal {
    std::string description;
  };
  using HoldResult = std::variant<std::uint32_t, Refusal>;
  using Activity = std::uint64_t;
  using SourceHandler = std::function<void(bool onBattery)>;

  virtual ~PowerManagement() = default;

  // Keeps the machine from sleeping while idle (the display may still go dark) until the hold
  // is let go. A hold's id is never 0.
  virtual HoldResult preventIdleSleep(const std::string& name) = 0;
  // Lets go of a hold; an id not held does nothing.
  virtual void allowIdleSleep(std::uint32_t hold) = 0;

  // Marks the process as busy with work the user started, with the options and reason the
  // activity is shown under; the token ends it.
  virtual Activity beginActivity(std::uint64_t options, const std::string& reason) = 0;
  virtual void endActivity(Activity activity) = 0;

  // Tells `handler` whether the machine draws its power from its battery: once as soon as the
  // power source is known (or found unknowable), then after every change the system announces.
  // An unknown source counts as the power adapter. Readings arrive on the object's queue, the
  // same value possibly twice in a row, until stopWatchingPowerSource() is called there. Once.
  virtual void watchPowerSource(SourceHandler handler) = 0;
  virtual void stopWatchingPowerSource() = 0;
};

}  // namespace orva
