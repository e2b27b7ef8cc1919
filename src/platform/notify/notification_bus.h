#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/queue.h"

namespace orva {

// A notice one subsystem gives the others. `object` says whom it concerns (a session's id, say);
// observers that care compare it themselves.
struct Notification {
  std::string name;
  std::any object;
  std::map<std::string, std::any> userInfo;
};

// Delivers notifications to their observers on the main queue, whatever thread posted them.
class NotificationBus {
 public:
  using Observer = std::function<void(const Notification&)>;

  // Keeps an observer registered while it lives. Once it is destroyed on the main queue, its
  // observer is not called again.
  class Observation {
   public:
    Observation() = default;
    Observation(Observation&&) noexcept = default;
    Observation& operator=(Observation&& other) noexcept;
    ~Observation();
    void cancel();

   private:
    friend class NotificationBus;
    struct Entry;
    std::weak_ptr<NotificationBus> bus_;
    std::shared_ptr<Entry> entry_;
  };

  static std::shared_ptr<NotificationBus> make(QueueRef mainQueue);

  [[nodiscard]] Observation observe(std::string name, Observer observer);
  void post(Notification notification);

 private:
  explicit NotificationBus(QueueRef mainQueue) : mainQueue_(std::move(mainQueue)) {}
  void deliver(const Notification& notification);
  void remove(const std::shared_ptr<Observation::Entry>& entry);

  QueueRef mainQueue_;
  std::weak_ptr<NotificationBus> self_;
  std::mutex lock_;
  std::vector<std::shared_ptr<Observation::Entry>> entries_;
};

}  // namespace orva
