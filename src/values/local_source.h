#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "values/local_subnet.h"

namespace orva {

// Pure tests on a peer's address text: where it stands relative to this computer's networks.
namespace LocalSource {

// The address bytes in network order: 4 for IPv4 (also for an IPv4-mapped IPv6 address), 16 for
// IPv6; a zone after "%" is ignored. Nothing for any other text.
std::optional<std::vector<std::uint8_t>> bytes(std::string_view address);

// Whether the address lies on the network of `interface`, whose subnets are given. An IPv6
// link-local address counts only with a zone naming that interface.
bool onRouterNetwork(std::string_view address, std::string_view interface,
                     const std::vector<LocalSubnet>& subnets);

// Whether a peer is local: private or provider-shared IPv4, IPv6 loopback, link-local or unique
// local, or inside one of the subnets.
bool isLocal(std::string_view address, const std::vector<LocalSubnet>& subnets);

}  // namespace LocalSource
}  // namespace orva
