#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/bytes.h"

namespace orva::net {

// A key the peer may open a TLS session with, named by its identity.
struct PreSharedKey {
  std::string identity;
  Bytes key;

  friend bool operator==(const PreSharedKey&, const PreSharedKey&) = default;
};

// How a TLS-PSK listener accepts connections: TLS 1.2 only, the single suite
// ECDHE-PSK-CHACHA20-POLY1305, the keys picked by identity from this list, no certificates.
struct TlsPskParameters {
  std::vector<PreSharedKey> keys;

  bool noDelay = true;
  std::chrono::seconds keepAliveIdle{5};
  std::chrono::seconds keepAliveInterval{2};
  int keepAliveCount = 3;
  // A connection that is not ready (TCP and TLS handshake done) by then fails.
  std::chrono::seconds connectionTimeout{8};
  // Lets a new listener take a port whose old connections still linger (SO_REUSEADDR).
  bool reuseLocalAddress = false;
};

}  // namespace orva::net
