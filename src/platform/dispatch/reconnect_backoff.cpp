#include "platform/dispatch/reconnect_backoff.h"

#include <algorithm>

namespace orva {

ReconnectBackoff::ReconnectBackoff(Duration firstWait, Duration longestWait)
    : firstWait_(firstWait), longestWait_(std::max(firstWait, longestWait)), wait_(firstWait) {}

Uptime ReconnectBackoff::lost(Uptime now) {
  // A connection that held for as long as the longest wait counts as the server being back for
  // good; one that broke sooner goes on from the wait it had reached.
  const bool held = !connectedAt_ || now - *connectedAt_ >= longestWait_;
  if (held) wait_ = firstWait_;
  connectedAt_.reset();
  return nextTry(now);
}

Uptime ReconnectBackoff::failed(Uptime now) { return nextTry(now); }

void ReconnectBackoff::connected(Uptime now) { connectedAt_ = now; }

Uptime ReconnectBackoff::nextTry(Uptime now) {
  const Uptime at = now + wait_;
  wait_ = std::min(wait_ * 2, longestWait_);
  return at;
}

}  // namespace orva
