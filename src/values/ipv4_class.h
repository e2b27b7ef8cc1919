#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace orva {

// What an IPv4 address is good for.
enum class IPv4Class {
  publicAddress,   // usable on the internet
  privateAddress,  // 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16
  providerShared,  // 100.64.0.0/10, behind a carrier's shared NAT
  unusable,        // 0/8, multicast and above, or not an IPv4 address at all
};

// Classifies four address bytes in network order; any other length is unusable.
IPv4Class ipv4Class(const std::vector<std::uint8_t>& bytes);

// Classifies a dotted text. Parts that do not read as a number from 0 to 255 (empty ones
// included) are dropped; unless exactly four numbers remain, the address is unusable.
IPv4Class ipv4Class(std::string_view text);

// The parts of a dotted text that read as a decimal number from 0 to 255, in order; empty parts
// and any others are dropped. Leading zeros are read away ("010" is 10).
std::vector<std::uint8_t> ipv4Numbers(std::string_view text);

}  // namespace orva
