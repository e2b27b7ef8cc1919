/*
 * Makes, reads and prints 128-bit identifiers. Parsing and printing share one rule for the dashes,
 * counted in characters of the 36-character text, so that printed text parses back to the same
 * bytes. Letters are read in either case.
 */
#include "platform/uuid.h"

#include "platform/crypto/secure_random.h"

namespace orva {
namespace {

constexpr std::string_view kDigits = "0123456789ABCDEF";
constexpr std::size_t kTextLength = 36;

// Where the canonical form puts its dashes.
constexpr bool isDashPosition(std::size_t at) {
  return at == 8 || at == 13 || at == 18 || at == 23;
}

std::optional<std::uint8_t> digitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  return std::nullopt;
}

}  // namespace

Uuid Uuid::random() {
  Storage bytes;
  SecureRandom::fill(bytes);
  // Bytes 6 and 8 open the third and fourth groups of the text, so these begin with 4 and with 8,
  // 9, A or B.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC variant
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != kTextLength) return std::nullopt;
  Storage bytes{};
  std::size_t nibble = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (isDashPosition(at)) {
      if (text[at] != '-') return std::nullopt;
      continue;
    }
    const auto value = digitValue(text[at]);
    if (!value) return std::nullopt;
    // The length and the four dashes leave 32 digits, so the index stays below 16. "A7" first
    // stores 0xA0, then the low half makes it 0xA7.
    auto& byte = bytes[nibble / 2];
    byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? *value << 4 : byte | *value);
    ++nibble;
  }
  return Uuid(bytes);
}

std::string Uuid::text() const {
  std::string text;
  text.reserve(kTextLength);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (isDashPosition(text.size())) text += '-';
    text += kDigits[bytes_[i] >> 4];
    text += kDigits[bytes_[i] & 0x0F];
  }
  return text;
}

}  // namespace orva

std::size_t std::hash<orva::Uuid>::operator()(const orva::Uuid& uuid) const noexcept {
  // The bytes of a random identifier are already uniform; fold them into one word.
  std::size_t value = 0;
  // Overflow wraps, as unsigned arithmetic does, so equal identifiers get equal hashes.
  for (const auto byte : uuid.bytes()) value = value * 131 + byte;
  return value;
}
