#include "platform/net/ip_address_text.h"

#include <arpa/inet.h>

namespace orva::net::IpAddressText {

std::optional<std::array<std::uint8_t, 4>> parseIPv4(std::string_view text) {
  const std::string terminated(text);
  std::array<std::uint8_t, 4> bytes{};
  if (inet_pton(AF_INET, terminated.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

std::optional<std::array<std::uint8_t, 16>> parseIPv6(std::string_view text) {
  const std::string terminated(text);
  std::array<std::uint8_t, 16> bytes{};
  if (inet_pton(AF_INET6, terminated.c_str(), bytes.data()) != 1) return std::nullopt;
  return bytes;
}

std::string format(const std::vector<std::uint8_t>& bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  if (bytes.size() == 4 && inet_ntop(AF_INET, bytes.data(), text, sizeof text)) return text;
  if (bytes.size() == 16 && inet_ntop(AF_INET6, bytes.data(), text, sizeof text)) return text;
  return {};
}

}  // namespace orva::net::IpAddressText
