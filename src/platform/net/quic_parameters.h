#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/certified_key.h"

namespace orva::net {

// How a QUIC listener accepts connections and what its connections offer the peer. Always IPv4:
// the one UDP socket is bound to 0.0.0.0. TLS 1.3 only, as QUIC requires.
struct QuicParameters {
  // The application protocols (ALPN), in the order offered. A listener refuses a client that
  // offers none of them; a client refuses a server that picks none.
  std::vector<std::string> applicationProtocols;
  // The server's certificate and key; a client ignores it.
  CertifiedKeyRef identity;

  std::chrono::milliseconds idleTimeout{10'000};
  std::uint64_t initialMaxData = 0;
  std::uint64_t initialMaxStreamDataBidiLocal = 0;
  std::uint64_t initialMaxStreamDataBidiRemote = 0;
  std::uint64_t initialMaxStreamDataUni = 0;

  // Marks the socket's packets as interactive video (DSCP AF41).
  bool interactiveVideo = false;
};

// The transport parameters a peer announced, as far as this program looks at them.
struct QuicTransportValues {
  std::chrono::milliseconds idleTimeout{0};
  std::uint64_t initialMaxData = 0;
  std::uint64_t initialMaxStreamDataBidiLocal = 0;
  std::uint64_t initialMaxStreamDataBidiRemote = 0;
  std::uint64_t initialMaxStreamDataUni = 0;

  friend bool operator==(const QuicTransportValues&, const QuicTransportValues&) = default;
};

}  // namespace orva::net
