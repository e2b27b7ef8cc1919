#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orva::net {

// The standard text forms of IP addresses: dotted quads and RFC 5952 IPv6 text.
namespace IpAddressText {

std::optional<std::array<std::uint8_t, 4>> parseIPv4(std::string_view text);
std::optional<std::array<std::uint8_t, 16>> parseIPv6(std::string_view text);

// "192.168.1.5" for 4 bytes, the compressed lower-case form for 16; empty for any other length.
std::string format(const std::vector<std::uint8_t>& bytes);

}  // namespace IpAddressText
}  // namespace orva::net
