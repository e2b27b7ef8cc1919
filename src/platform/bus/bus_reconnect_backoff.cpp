#include "platform/bus/bus_reconnect_backoff.h"

#include <algorithm>

namespace orva {

BusReconnectBackoff::BusReconnectBackoff(Duration firstWait, Duration longestWait)
    : firstWait_(firstWait), longestWait_(std::max(firstWait, longestWait)), wait_(firstWait) {}

Uptime BusReconnectBackoff::lost(Uptime now) {
  // A connection that held for as long as the longest wait counts as the bus being back for
  // good; one that broke sooner goes on from the wait it had reached.
  const bool held = !connectedAt_ || now - *connectedAt_ >= longestWait_;
  if (held) wait_ = firstWait_;
  connectedAt_.reset();
  return nextTry(now);
}

Uptime BusReconnectBackoff::failed(Uptime now) { return nextTry(now); }

void BusReconnectBackoff::connected(Uptime now) { connectedAt_ = now; }

Uptime BusReconnectBackoff::nextTry(Uptime now) {
  const Uptime at = now + wait_;
  wait_ = std::min(wait_ * 2, longestWait_);
  return at;
}

}  // namespace orva
