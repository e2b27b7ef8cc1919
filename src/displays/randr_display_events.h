#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "displays/display_watch.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/x11/display_change_source.h"

namespace orva {

// The X server's RandR reconfigurations as display events: a report's added and removed
// monitors become one event each, and a report with neither (a mode, place or primary change)
// one plain change. Reads on a queue of its own for the rest of the process.
class RandrDisplayEvents final : public DisplayEventSource {
 public:
  using Event = std::pair<std::uint32_t, Flags>;

  void start(Handler handler) override;

  static std::vector<Event> eventsOf(const x11::DisplayChangeSource::Change& change);

 private:
  SerialQueueRef queue_;
  std::shared_ptr<x11::DisplayChangeSource> source_;
};

}  // namespace orva
