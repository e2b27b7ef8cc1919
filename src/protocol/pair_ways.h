#pragma once

#include <cstdint>
#include <vector>

namespace orva {

// Which addresses a pairing link may offer as reachable from outside.
namespace PairWays {

// 16 bytes: global unicast (2000::/3), and ::1 with `allowLoopback`. 4 bytes: a public IPv4
// address, and 127.0.0.0/8 with `allowLoopback`. Any other length: false.
bool isPublic(const std::vector<std::uint8_t>& address, bool allowLoopback);

}  // namespace PairWays
}  // namespace orva
