#include "values/ipv4_class.h"

#include <charconv>

namespace orva {

IPv4Class ipv4Class(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() != 4) return IPv4Class::unusable;
  const int a = bytes[0];
  const int b = bytes[1];
  if (a == 0 || a >= 224) return IPv4Class::unusable;
  if (a == 100) return (b >= 64 && b <= 127) ? IPv4Class::providerShared : IPv4Class::publicAddress;
  if (a == 10 || a == 127) return IPv4Class::privateAddress;
  if (a == 169 && b == 254) return IPv4Class::privateAddress;
  if (a == 172 && b >= 16 && b <= 31) return IPv4Class::privateAddress;
  if (a == 192 && b == 168) return IPv4Class::privateAddress;
  return IPv4Class::publicAddress;
}

IPv4Class ipv4Class(std::string_view text) { return ipv4Class(ipv4Numbers(text)); }

std::vector<std::uint8_t> ipv4Numbers(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (!part.empty() && error == std::errc() && end == part.data() + part.size() && value <= 255) {
      bytes.push_back(static_cast<std::uint8_t>(value));
    }
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return bytes;
}

}  // namespace orva
