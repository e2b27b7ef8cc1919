#include "platform/net/interface_addresses.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

namespace orva::net::InterfaceAddresses {
namespace {

struct FreeList {
  void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

Family familyOf(const sockaddr* address) {
  if (address == nullptr) return Family::other;
  if (address->sa_family == AF_INET) return Family::ipv4;
  if (address->sa_family == AF_INET6) return Family::ipv6;
  return Family::other;
}

// The address bytes sit at a fixed place for each family. The netmask structure is read at the
// address's place whatever family it claims: Linux keeps no length in a sockaddr, and glibc
// makes the netmask the same size as the address it belongs to.
std::vector<std::uint8_t> addressBytes(const sockaddr* structure, Family family) {
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  if (family == Family::ipv4) {
    bytes = reinterpret_cast<const std::uint8_t*>(
        &reinterpret_cast<const sockaddr_in*>(structure)->sin_addr);
    length = sizeof(in_addr);
  } else if (family == Family::ipv6) {
    bytes = reinterpret_cast<const std::uint8_t*>(
        &reinterpret_cast<const sockaddr_in6*>(structure)->sin6_addr);
    length = sizeof(in6_addr);
  }
  if (bytes == nullptr) return {};
  return {bytes, bytes + length};
}

Entry entryOf(const ifaddrs& item) {
  Entry entry;
  entry.name = item.ifa_name != nullptr ? item.ifa_name : "";
  entry.up = (item.ifa_flags & IFF_UP) != 0;
  entry.loopback = (item.ifa_flags & IFF_LOOPBACK) != 0;
  entry.family = familyOf(item.ifa_addr);
  entry.address = addressBytes(item.ifa_addr, entry.family);
  if (item.ifa_netmask != nullptr && entry.family != Family::other) {
    entry.netmask = addressBytes(item.ifa_netmask, entry.family);
  }
  return entry;
}

}  // namespace

std::vector<Entry> read() {
  ifaddrs* raw = nullptr;
  if (getifaddrs(&raw) != 0) return {};
  const std::unique_ptr<ifaddrs, FreeList> list(raw);
  std::vector<Entry> entries;
  for (const ifaddrs* item = list.get(); item != nullptr; item = item->ifa_next) {
    entries.push_back(entryOf(*item));
  }
  return entries;
}

}  // namespace orva::net::InterfaceAddresses
