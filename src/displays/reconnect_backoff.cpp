#include "displays/reconnect_backoff.h"

#include <algorithm>

namespace orva {

Uptime ReconnectBackoff::lost(Uptime now) {
  // A connection that held for as long as the longest wait counts as the server being back for
  // good; one that broke sooner goes on from the wait it had reached.
  const bool held = !connectedAt_ || now - *connectedAt_ >= kLongestWait;
  if (held) wait_ = kFirstWait;
  connectedAt_.reset();
  return nextTry(now);
}

Uptime ReconnectBackoff::failed(Uptime now) { return nextTry(now); }

void ReconnectBackoff::connected(Uptime now) { connectedAt_ = now; }

Uptime ReconnectBackoff::nextTry(Uptime now) {
  const Uptime at = now + wait_;
  wait_ = std::min(wait_ * 2, kLongestWait);
  return at;
}

}  // namespace orva
