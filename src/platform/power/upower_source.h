#pragma once

#include <functional>
#include <memory>

#include "platform/dispatch/queue.h"

namespace orva {

class BusWatcher;

// Whether the machine runs on its battery, as UPower says on the system bus (the OnBattery
// property of org.freedesktop.UPower): read once at start, then followed through the daemon's
// PropertiesChanged signal. Without UPower, or when it does not answer within the watcher's
// bound, the machine counts as on its power adapter and the log hears of it once. Used on one
// queue, the one given, where the readings arrive.
class UPowerSource {
 public:
  using Handler = std::function<void(bool onBattery)>;

  static constexpr const char* kName = "org.freedesktop.UPower";
  static constexpr const char* kPath = "/org/freedesktop/UPower";
  static constexpr const char* kInterface = "org.freedesktop.UPower";
  static constexpr const char* kOnBattery = "OnBattery";

  UPowerSource(std::shared_ptr<BusWatcher> systemBus, QueueRef queue);
  // Nothing is reported once it has returned.
  ~UPowerSource();
  UPowerSource(const UPowerSource&) = delete;
  UPowerSource& operator=(const UPowerSource&) = delete;

  // Listens for changes, then reads the property. Once.
  void start(Handler handler);
  // On the queue: no reading arrives after it.
  void stop();

 private:
  class Reader;
  struct Subscription;

  std::shared_ptr<BusWatcher> systemBus_;
  std::shared_ptr<Reader> reader_;
  std::unique_ptr<Subscription> subscription_;  // once started
};

}  // namespace orva
