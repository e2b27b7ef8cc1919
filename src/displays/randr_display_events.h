#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "displays/display_watch.h"
#include "platform/dispatch/reconnect_backoff.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/x11/display_change_source.h"

namespace orva {

// The X server's RandR reconfigurations as display events: a report's added and removed
// monitors become one event each, and a report with neither (a mode, place or primary change)
// one plain change. Reads on a queue of its own for the rest of the process.
//
// When the connection to the server breaks (the server restarted), it connects again with a
// growing wait and then sends one plain change: what happened while the server was away is not
// known, so whoever listens looks at the displays afresh.
class RandrDisplayEvents final : public DisplayEventSource,
                                 public std::enable_shared_from_this<RandrDisplayEvents> {
 public:
  using Event = std::pair<std::uint32_t, Flags>;

  // An empty name means the DISPLAY of the environment.
  explicit RandrDisplayEvents(std::string displayName = {});
  ~RandrDisplayEvents() override;

  // A server that cannot be reached at the start is not tried again.
  void start(Handler handler) override;

  static std::vector<Event> eventsOf(const x11::DisplayChangeSource::Change& change);

 private:
  // On the queue from here on.
  void watch(std::shared_ptr<x11::DisplayChangeSource> source);
  void lost(const x11::X11Error& error);
  void tryAgainAt(Uptime when);
  void reconnect();

  const std::string displayName_;
  Handler handler_;
  SerialQueueRef queue_;
  std::shared_ptr<x11::DisplayChangeSource> source_;
  ReconnectBackoff backoff_;
};

}  // namespace orva
