#include "panel/model/address_kinds.h"

#include <array>
#include <map>
#include <string_view>

#include "platform/net/ip_address_text.h"
#include "values/ipv4_class.h"

namespace orva {
namespace {

constexpr const char* kVPN = "VPN";
constexpr const char* kWifi = "Wi-Fi";
constexpr const char* kEthernet = "이더넷";

// The names VPN clients give the interfaces they make, whatever the kernel says the link is:
// OpenVPN's tun and tap, WireGuard, PPP, IPsec, and the utun of clients that keep that name.
bool hasTunnelName(std::string_view interface) {
  constexpr std::array<std::string_view, 6> kPrefixes = {"utun", "tun", "tap",
                                                         "wg",   "ppp", "ipsec"};
  for (const auto prefix : kPrefixes) {
    if (interface.starts_with(prefix)) return true;
  }
  return false;
}

// Address text to the interface that holds it; a later entry for the same address wins. The
// text is written as the addresses the host publishes are, so equal addresses meet.
std::map<std::string, std::string, std::less<>> interfacesByAddress(
    const std::vector<net::InterfaceAddresses::Entry>& entries) {
  std::map<std::string, std::string, std::less<>> interfaces;
  for (const auto& entry : entries) {
    if (entry.family != net::InterfaceAddresses::Family::ipv4 || entry.address.size() != 4) {
      continue;
    }
    auto text = net::IpAddressText::format(entry.address);
    if (text.empty()) continue;
    interfaces.insert_or_assign(std::move(text), entry.name);
  }
  return interfaces;
}

}  // namespace

AddressKinds::Machine AddressKinds::thisMachine() {
  return Machine{
      .interfaceAddresses = [] { return net::InterfaceAddresses::read(); },
      .interfaceShapes = [] { return net::InterfaceShapes::read(); },
  };
}

AddressKinds::AddressKinds(Machine machine, const Texts& texts)
    : machine_(std::move(machine)), texts_(&texts) {}

std::vector<MacMenuState::Address> AddressKinds::label(const std::vector<std::string>& addresses) {
  if (lastAddresses_ == addresses) return lastLabelled_;
  lastLabelled_ = read(addresses);
  lastAddresses_ = addresses;
  return lastLabelled_;
}

// An interface list that cannot be read leaves the addresses without kinds, apart from those the
// address range alone tells.
std::vector<MacMenuState::Address> AddressKinds::read(
    const std::vector<std::string>& addresses) const {
  const auto interfaces = interfacesByAddress(machine_.interfaceAddresses());
  const auto shapes = interfaces.empty() ? net::InterfaceShapes::Map{} : machine_.interfaceShapes();
  std::vector<MacMenuState::Address> labelled;
  labelled.reserve(addresses.size());
  for (const auto& address : addresses) {
    const auto found = interfaces.find(address);
    const std::string* interface = found == interfaces.end() ? nullptr : &found->second;
    labelled.push_back({address, kindOf(address, interface, shapes)});
  }
  return labelled;
}

std::optional<std::string> AddressKinds::kindOf(const std::string& address,
                                                const std::string* interface,
                                                const net::InterfaceShapes::Map& shapes) const {
  if (interface && hasTunnelName(*interface)) return kVPN;
  if (interface) {
    if (const auto shape = shapes.find(*interface); shape != shapes.end()) {
      if (shape->second.tunnel) return kVPN;
      if (shape->second.wireless) return kWifi;
      if (shape->second.ethernetCard) return texts_->lookup(kEthernet);
    }
  }
  // A carrier-grade NAT range on an interface of no known kind: overlay VPNs use it.
  if (ipv4Class(address) == IPv4Class::providerShared) return kVPN;
  return std::nullopt;
}

}  // namespace orva
