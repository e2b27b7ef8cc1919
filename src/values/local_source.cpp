#include "values/local_source.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/net/ip_address_text.h"
#include "values/ipv4_class.h"

namespace orva::LocalSource {
namespace {

std::string_view withoutZone(std::string_view address) {
  return address.substr(0, address.find('%'));
}

std::optional<std::string_view> zoneOf(std::string_view address) {
  const auto percent = address.find('%');
  if (percent == std::string_view::npos) return std::nullopt;
  return address.substr(percent + 1);
}

bool isLinkLocalIPv6(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() == 16 && bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
}

bool isIPv4Mapped(const std::array<std::uint8_t, 16>& bytes) {
  return std::all_of(bytes.begin(), bytes.begin() + 10, [](std::uint8_t b) { return b == 0; }) &&
         bytes[10] == 0xFF && bytes[11] == 0xFF;
}

// Inside one of the subnets: same length, a mask that starts with 0xFF (a real network, not a
// host route or an empty mask) and equal bytes under the mask.
bool insideSubnets(const std::vector<std::uint8_t>& address,
                   const std::vector<LocalSubnet>& subnets) {
  return std::any_of(subnets.begin(), subnets.end(), [&](const LocalSubnet& subnet) {
    if (subnet.address.size() != address.size() || subnet.mask.size() != address.size())
      return false;
    if (subnet.mask.empty() || subnet.mask[0] != 0xFF) return false;
    for (std::size_t i = 0; i < address.size(); ++i) {
      if (((subnet.address[i] ^ address[i]) & subnet.mask[i]) != 0) return false;
    }
    return true;
  });
}

}  // namespace

std::optional<std::vector<std::uint8_t>> bytes(std::string_view address) {
  const auto text = withoutZone(address);
  if (const auto v4 = net::IpAddressText::parseIPv4(text)) {
    return std::vector<std::uint8_t>(v4->begin(), v4->end());
  }
  if (const auto v6 = net::IpAddressText::parseIPv6(text)) {
    if (isIPv4Mapped(*v6)) return std::vector<std::uint8_t>(v6->begin() + 12, v6->end());
    return std::vector<std::uint8_t>(v6->begin(), v6->end());
  }
  return std::nullopt;
}

bool onRouterNetwork(std::string_view address, std::string_view interface,
                     const std::vector<LocalSubnet>& subnets) {
  if (interface.empty()) return false;
  const auto addressBytes = bytes(address);
  if (!addressBytes) return false;
  if (isLinkLocalIPv6(*addressBytes)) return zoneOf(address) == interface;
  return insideSubnets(*addressBytes, subnets);
}

bool isLocal(std::string_view address, const std::vector<LocalSubnet>& subnets) {
  const auto addressBytes = bytes(address);
  if (!addressBytes) return false;
  const auto& b = *addressBytes;
  if (b.size() == 4) {
    const auto kind = ipv4Class(b);
    if (kind == IPv4Class::privateAddress || kind == IPv4Class::providerShared) return true;
  }
  if (b.size() == 16) {
    static constexpr std::array<std::uint8_t, 16> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                               0, 0, 0, 0, 0, 0, 0, 1};
    const bool loopback = std::equal(b.begin(), b.end(), kLoopback.begin());
    const bool uniqueLocal = b[0] == 0xFC || b[0] == 0xFD;
    if (loopback || isLinkLocalIPv6(b) || uniqueLocal) return true;
  }
  return insideSubnets(b, subnets);
}

}  // namespace orva::LocalSource
