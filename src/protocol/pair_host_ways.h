#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/pair_link.h"
#include "values/remote_endpoint.h"

namespace orva {

// The host's ways in, in the order a phone should try them: the router's public endpoint first,
// then up to two private addresses of this computer's local network. Which interfaces count as
// that network is decided where the system is read: every address given here is one of them.
namespace PairHostWays {

inline constexpr std::size_t kMostLocalWays = 2;

// One of this computer's local IPv4 addresses.
struct Address {
  std::string text;       // dotted form
  std::string interface;  // e.g. enp3s0, wlan0

  friend bool operator==(const Address&, const Address&) = default;
};

// `primaryInterface` puts its addresses first; without `lanPort` (or with port 0) no local way is
// offered, and a router endpoint is offered only with a port and a public address.
std::vector<PairLink::Way> ways(const std::vector<Address>& addresses,
                                const std::optional<std::string>& primaryInterface,
                                std::optional<std::uint16_t> lanPort,
                                const std::optional<RemoteEndpoint>& routerPublic);

}  // namespace PairHostWays
}  // namespace orva
