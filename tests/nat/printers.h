#pragma once

#include <ostream>

#include "nat/network_info.h"
#include "nat/primary_route.h"
#include "platform/net/ip_address_text.h"

// Readable test failures: the values as `ip address` and `ip route` would show them.
namespace orva {

inline void PrintTo(const PrimaryRoute& route, std::ostream* out) {
  *out << "via " << route.gateway << " dev " << route.interface << " src " << route.address;
}

inline void PrintTo(const LocalSubnet& subnet, std::ostream* out) {
  *out << net::IpAddressText::format(subnet.address) << " mask "
       << net::IpAddressText::format(subnet.mask);
}

// In the namespace of the record, where the test framework looks for it.
namespace PairHostWays {
inline void PrintTo(const Address& address, std::ostream* out) {
  *out << address.text << " dev " << address.interface;
}
}  // namespace PairHostWays

}  // namespace orva
