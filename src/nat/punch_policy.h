#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/bytes.h"
#include "values/remote_endpoint.h"

namespace orva {

// The rules of hole punching that the door, the punch test and the path finder share.
namespace PunchPolicy {

inline constexpr std::size_t kMostCandidates = 4;

// The eight bytes a phone sends first on a punched QUIC stream to say the connection is a
// session for this host: "sgax-q5" and a line feed.
inline constexpr std::array<std::uint8_t, 8> sessionMagic{'s', 'g', 'a', 'x', '-', 'q', '5', '\n'};

// The endpoints of a phone's offer worth punching towards, in the phone's order: public IPv4
// addresses (private, carrier-shared and unusable ones, IPv6 texts and host names fall out) with
// a port, each address and port once, at most four.
std::vector<RemoteEndpoint> usable(const std::vector<RemoteEndpoint>& offered);

}  // namespace PunchPolicy
}  // namespace orva
