#include "protocol/pair_ways.h"

#include <algorithm>

#include "values/ipv4_class.h"

namespace orva::PairWays {
namespace {

bool isIPv6Loopback(const std::vector<std::uint8_t>& address) {
  return std::all_of(address.begin(), address.end() - 1, [](std::uint8_t b) { return b == 0; }) &&
         address.back() == 1;
}

}  // namespace

bool isPublic(const std::vector<std::uint8_t>& address, bool allowLoopback) {
  if (address.size() == 16) {
    const bool globalUnicast = address[0] >= 0x20 && address[0] <= 0x3F;
    return globalUnicast || (allowLoopback && isIPv6Loopback(address));
  }
  if (address.size() == 4) {
    if (ipv4Class(address) == IPv4Class::publicAddress) return true;
    return allowLoopback && address[0] == 127;
  }
  return false;
}

}  // namespace orva::PairWays
