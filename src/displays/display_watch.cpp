/*
 * Gathers display events under a lock and turns each burst into one notification. Every event that
 * is not a beginning raises a generation counter and schedules a delayed post, and a post that
 * finds a newer generation leaves the gathered ids for its successor. The scheduled work and the
 * source's handler hold weak references, so neither keeps the watch alive.
 */
#include "displays/display_watch.h"

#include <utility>
#include <vector>

namespace orva {

std::shared_ptr<DisplayWatch> DisplayWatch::make(QueueRef mainQueue,
                                                 std::shared_ptr<NotificationBus> bus,
                                                 std::shared_ptr<DisplayEventSource> source) {
  return std::shared_ptr<DisplayWatch>(
      new DisplayWatch(std::move(mainQueue), std::move(bus), std::move(source)));
}

DisplayWatch::DisplayWatch(QueueRef mainQueue, std::shared_ptr<NotificationBus> bus,
                           std::shared_ptr<DisplayEventSource> source)
    : mainQueue_(std::move(mainQueue)), bus_(std::move(bus)), source_(std::move(source)) {}

void DisplayWatch::start() {
  {
    std::lock_guard guard(lock_);
    if (std::exchange(started_, true)) return;
  }
  source_->start(
      [weak = weak_from_this()](std::uint32_t displayID, DisplayEventSource::Flags flags) {
        if (auto self = weak.lock()) self->noted(displayID, flags);
      });
}

void DisplayWatch::noted(std::uint32_t displayID, DisplayEventSource::Flags flags) {
  if (flags.beginning) return;
  std::int64_t generation = 0;
  {
    std::lock_guard guard(lock_);
    lastEvent_ = mainQueue_->clock().uptime();
    if (flags.added) {
      // The latest event of an id wins: a display removed and added again within one burst is
      // listed only as added.
      added_.insert(displayID);
      removed_.erase(displayID);
    }
    if (flags.removed) {
      removed_.insert(displayID);
      added_.erase(displayID);
    }
    generation = ++generation_;
  }
  // A trailing debounce: only the post of the newest event goes out.
  mainQueue_->asyncAfter(kQuietTime, [weak = weak_from_this(), generation] {
    if (auto self = weak.lock()) self->post(generation);
  });
}

std::optional<Uptime> DisplayWatch::lastEvent() const {
  std::lock_guard guard(lock_);
  return lastEvent_;
}

void DisplayWatch::post(std::int64_t generation) {
  std::vector<std::uint32_t> added;
  std::vector<std::uint32_t> removed;
  {
    std::lock_guard guard(lock_);
    // With events at 0 and 300 ms, the post at 500 ms carries generation 1, finds 2 and returns;
    // the one at 800 ms reports both events.
    if (generation != generation_) return;
    added.assign(added_.begin(), added_.end());
    removed.assign(removed_.begin(), removed_.end());
    added_.clear();
    removed_.clear();
  }
  bus_->post(Notification{
      .name = kChanged,
      .object = {},
      .userInfo = {{"added", std::move(added)}, {"removed", std::move(removed)}},
  });
}

}  // namespace orva
