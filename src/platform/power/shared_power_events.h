#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/power/power_events.h"

namespace orva {

// One source of sleep and wake notices heard by several listeners: the machine has one
// subscription to its notices however many parts follow them. Each listener() is a PowerEvents of
// its own, started once by its holder; the source itself is started at once.
class SharedPowerEvents final : public std::enable_shared_from_this<SharedPowerEvents> {
 public:
  static std::shared_ptr<SharedPowerEvents> make(std::unique_ptr<PowerEvents> source);
  ~SharedPowerEvents();
  SharedPowerEvents(const SharedPowerEvents&) = delete;
  SharedPowerEvents& operator=(const SharedPowerEvents&) = delete;

  // A listener of its own; it keeps the source alive, and once it is destroyed its handler is
  // not called again.
  std::shared_ptr<PowerEvents> listener();

 private:
  class Listener;
  struct Entry {
    const Listener* listener;
    PowerEvents::Handler handler;
  };

  SharedPowerEvents() = default;
  void deliver(PowerEvents::Kind kind, Uptime stamp);
  void add(const Listener* listener, PowerEvents::Handler handler);
  void remove(const Listener* listener);

  // Held while a notice is handed out, so that a listener being destroyed waits for its handler.
  std::mutex lock_;
  std::vector<Entry> entries_;
  std::unique_ptr<PowerEvents> source_;
};

}  // namespace orva
