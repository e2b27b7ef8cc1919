#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "platform/dispatch/queue.h"
#include "platform/notify/notification_bus.h"

namespace orva {

// Where display reconfiguration events come from (XRandR on this desktop). Events arrive in
// bursts, several per display, on whatever thread the source reads them.
class DisplayEventSource {
 public:
  struct Flags {
    bool beginning = false;  // announces a reconfiguration; records nothing
    bool added = false;
    bool removed = false;
  };
  using Handler = std::function<void(std::uint32_t displayID, Flags flags)>;

  virtual ~DisplayEventSource() = default;
  // Starts delivering events to `handler` for the rest of the process.
  virtual void start(Handler handler) = 0;
};

// Tells the host that the display configuration changed: one "ORVADisplaysChanged" notification
// on the main queue half a second after the last event of a burst, listing the displays added and
// removed in the burst ("added", "removed": ascending std::vector<std::uint32_t>, both always
// present). Also keeps the time of the last event, from which screen fit judges that the
// configuration has settled.
class DisplayWatch : public std::enable_shared_from_this<DisplayWatch> {
 public:
  static constexpr const char* kChanged = "ORVADisplaysChanged";
  static constexpr Duration kQuietTime = std::chrono::milliseconds(500);

  static std::shared_ptr<DisplayWatch> make(QueueRef mainQueue,
                                            std::shared_ptr<NotificationBus> bus,
                                            std::shared_ptr<DisplayEventSource> source);

  // Starts the source once; later calls do nothing. On the main queue.
  void start();
  // One event of the source; any thread.
  void noted(std::uint32_t displayID, DisplayEventSource::Flags flags);
  // When the last event that was not a beginning came, in uptime (a wall clock set back must not
  // make the displays look busy for an hour); none before the first.
  std::optional<Uptime> lastEvent() const;

 private:
  DisplayWatch(QueueRef mainQueue, std::shared_ptr<NotificationBus> bus,
               std::shared_ptr<DisplayEventSource> source);
  void post(std::int64_t generation);

  const QueueRef mainQueue_;
  const std::shared_ptr<NotificationBus> bus_;
  const std::shared_ptr<DisplayEventSource> source_;

  mutable std::mutex lock_;  // never held while scheduling or posting
  bool started_ = false;
  std::optional<Uptime> lastEvent_;
  std::set<std::uint32_t> added_;
  std::set<std::uint32_t> removed_;
  std::int64_t generation_ = 0;
};

}  // namespace orva
