#pragma once

#include <chrono>
#include <optional>

#include "platform/dispatch/clock.h"

namespace orva {

// When to try a message bus again after losing it. A restarted bus daemon is back within a second
// or two, so the first try comes soon; a bus that stays away is asked less and less often. A bus
// that drops the connection again soon after taking it back (a daemon that keeps crashing) does
// not start the waits over.
class BusReconnectBackoff {
 public:
  BusReconnectBackoff(Duration firstWait, Duration longestWait);

  // The connection broke at `now`: the time of the first try.
  Uptime lost(Uptime now);
  // The try at `now` failed: the time of the next one.
  Uptime failed(Uptime now);
  // The try at `now` got through.
  void connected(Uptime now);

 private:
  Uptime nextTry(Uptime now);

  Duration firstWait_;
  Duration longestWait_;
  Duration wait_;  // before the next try
  std::optional<Uptime> connectedAt_;
};

}  // namespace orva
