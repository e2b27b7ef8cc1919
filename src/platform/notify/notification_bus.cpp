#include "platform/notify/notification_bus.h"

#include <algorithm>
#include <atomic>

namespace orva {

struct NotificationBus::Observation::Entry {
  std::string name;
  Observer observer;
  std::atomic<bool> active{true};
};

NotificationBus::Observation& NotificationBus::Observation::operator=(
    Observation&& other) noexcept {
  if (this != &other) {
    cancel();
    bus_ = std::move(other.bus_);
    entry_ = std::move(other.entry_);
  }
  return *this;
}

NotificationBus::Observation::~Observation() { cancel(); }

void NotificationBus::Observation::cancel() {
  if (!entry_) return;
  entry_->active = false;
  if (auto bus = bus_.lock()) bus->remove(entry_);
  entry_.reset();
}

std::shared_ptr<NotificationBus> NotificationBus::make(QueueRef mainQueue) {
  std::shared_ptr<NotificationBus> bus(new NotificationBus(std::move(mainQueue)));
  bus->self_ = bus;
  return bus;
}

NotificationBus::Observation NotificationBus::observe(std::string name, Observer observer) {
  auto entry = std::make_shared<Observation::Entry>();
  entry->name = std::move(name);
  entry->observer = std::move(observer);
  {
    std::lock_guard lock(lock_);
    entries_.push_back(entry);
  }
  Observation observation;
  observation.bus_ = self_;
  observation.entry_ = std::move(entry);
  return observation;
}

void NotificationBus::post(Notification notification) {
  mainQueue_->async([weak = self_, notification = std::move(notification)] {
    if (auto bus = weak.lock()) bus->deliver(notification);
  });
}

void NotificationBus::deliver(const Notification& notification) {
  std::vector<std::shared_ptr<Observation::Entry>> observers;
  {
    std::lock_guard lock(lock_);
    for (const auto& entry : entries_) {
      if (entry->name == notification.name) observers.push_back(entry);
    }
  }
  // An observer may end another observation (or its own) while this one is being delivered.
  for (const auto& entry : observers) {
    if (entry->active) entry->observer(notification);
  }
}

void NotificationBus::remove(const std::shared_ptr<Observation::Entry>& entry) {
  std::lock_guard lock(lock_);
  std::erase(entries_, entry);
}

}  // namespace orva
