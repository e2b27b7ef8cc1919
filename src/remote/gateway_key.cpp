#include "remote/gateway_key.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "platform/bytes.h"
#include "platform/crypto/sha256.h"
#include "platform/hex_text.h"

namespace orva::GatewayKey {
namespace {

constexpr std::size_t kMacBytes = 6;
constexpr std::size_t kDigestBytes = 8;
constexpr std::string_view kSalt = "orva-gw-v1|";

std::vector<std::string_view> partsOf(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && text[at] != ':' && text[at] != '-') continue;
    if (at > start) parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  return parts;
}

std::optional<std::uint8_t> hexByte(std::string_view part) {
  const bool allHex = std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (!allHex) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value, 16);
  if (error != std::errc() || end != part.data() + part.size() || value > 0xFF) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

bool isKey(std::string_view routerID) { return routerID.starts_with(kPrefix); }

std::string shortDigest(std::string_view text) {
  const Bytes digest = Sha256::digest(viewOf(text));
  return HexText::of(ByteView(digest).first(kDigestBytes));
}

std::optional<std::string> from(std::span<const std::uint8_t> mac) {
  if (mac.size() != kMacBytes) return std::nullopt;
  const auto all = [&](std::uint8_t value) {
    return std::all_of(mac.begin(), mac.end(),
                       [value](std::uint8_t byte) { return byte == value; });
  };
  if (all(0x00) || all(0xFF)) return std::nullopt;
  std::string text;
  for (const std::uint8_t byte : mac) {
    if (!text.empty()) text += ':';
    text += fmt::format("{:02x}", byte);
  }
  return std::string(kPrefix) + shortDigest(std::string(kSalt) + text);
}

std::optional<std::string> from(std::string_view mac) {
  const auto parts = partsOf(mac);
  if (parts.size() != kMacBytes) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (const std::string_view part : parts) {
    if (part.size() > 2) return std::nullopt;
    // A part that does not read is dropped, which leaves too few bytes.
    if (const auto byte = hexByte(part)) bytes.push_back(*byte);
  }
  if (bytes.size() != kMacBytes) return std::nullopt;
  return from(std::span<const std::uint8_t>(bytes));
}

}  // namespace orva::GatewayKey
