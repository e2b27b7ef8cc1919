#pragma once

#include <chrono>
#include <optional>

#include "platform/dispatch/clock.h"

namespace orva {

// When to try a server again after losing the connection to it (the X server, a message bus). A
// restarted server is back within a second or two, so the first try comes soon; one that stays
// away is asked less and less often. A server that drops the connection again soon after taking
// it back (one that keeps crashing) does not start the waits over, so it is not asked, and its
// return announced, twice a second.
class ReconnectBackoff {
 public:
  static constexpr Duration kFirstWait = std::chrono::milliseconds(500);
  static constexpr Duration kLongestWait = std::chrono::seconds(30);

  explicit ReconnectBackoff(Duration firstWait = kFirstWait, Duration longestWait = kLongestWait);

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
