#include "nat/network_info.h"

#include <algorithm>

#include "platform/net/ip_address_text.h"
#include "platform/net/lan_interfaces.h"

namespace orva::NetworkInfo {
namespace {

using net::InterfaceAddresses::Entry;
using net::InterfaceAddresses::Family;

bool isUpIPv4OffLoopback(const Entry& entry) {
  return entry.up && !entry.loopback && entry.family == Family::ipv4;
}

// Empty when the bytes are no IPv4 address: such an entry is passed over.
std::string ipv4Text(const Entry& entry) {
  if (entry.address.size() != 4) return {};
  return net::IpAddressText::format(entry.address);
}

std::size_t addressLength(Family family) {
  if (family == Family::ipv4) return 4;
  if (family == Family::ipv6) return 16;
  return 0;
}

// Exactly `length` bytes of mask: missing ones read as zeros, extra ones are dropped.
std::vector<std::uint8_t> sized(std::vector<std::uint8_t> bytes, std::size_t length) {
  bytes.resize(length, 0);
  return bytes;
}

}  // namespace

std::vector<std::string> ipv4Addresses() {
  return ipv4Addresses(net::InterfaceAddresses::read(), net::InterfaceShapes::read());
}

std::vector<std::string> ipv4Addresses(const Snapshot& snapshot, const Shapes& shapes) {
  std::vector<std::string> addresses;
  for (const auto& entry : snapshot) {
    if (!isUpIPv4OffLoopback(entry)) continue;
    if (!net::LanInterfaces::isOwnNetwork(entry.name, shapes)) continue;
    auto text = ipv4Text(entry);
    if (text.empty() || std::ranges::find(addresses, text) != addresses.end()) continue;
    addresses.push_back(std::move(text));
  }
  return addresses;
}

std::vector<AddressOnInterface> ipv4Interfaces() {
  return ipv4Interfaces(net::InterfaceAddresses::read(), net::InterfaceShapes::read());
}

std::vector<AddressOnInterface> ipv4Interfaces(const Snapshot& snapshot, const Shapes& shapes) {
  std::vector<AddressOnInterface> addresses;
  for (const auto& entry : snapshot) {
    if (!isUpIPv4OffLoopback(entry)) continue;
    if (!net::LanInterfaces::countsAsLan(entry.name, shapes)) continue;
    auto text = ipv4Text(entry);
    if (text.empty()) continue;
    addresses.push_back({std::move(text), entry.name});
  }
  return addresses;
}

std::optional<std::string> ipv4Address(std::string_view interface) {
  return ipv4Address(net::InterfaceAddresses::read(), interface);
}

std::optional<std::string> ipv4Address(const Snapshot& snapshot, std::string_view interface) {
  for (const auto& entry : snapshot) {
    if (entry.name != interface || entry.family != Family::ipv4) continue;
    auto text = ipv4Text(entry);
    if (!text.empty()) return text;
  }
  return std::nullopt;
}

std::vector<LocalSubnet> localSubnets(std::optional<std::string_view> interface) {
  return localSubnets(net::InterfaceAddresses::read(), interface);
}

std::vector<LocalSubnet> localSubnets(const Snapshot& snapshot,
                                      std::optional<std::string_view> interface) {
  std::vector<LocalSubnet> subnets;
  for (const auto& entry : snapshot) {
    const auto length = addressLength(entry.family);
    if (!entry.up || length == 0 || entry.address.size() != length || !entry.netmask) continue;
    if (interface && entry.name != *interface) continue;
    subnets.push_back({entry.address, sized(*entry.netmask, length)});
  }
  return subnets;
}

}  // namespace orva::NetworkInfo
