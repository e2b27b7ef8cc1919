/*
 * Converts bytes to padded Base64 text and back, three bytes to four symbols through a 24-bit
 * group. Decoding is strict: wrong length, foreign symbols, misplaced padding or stray low bits
 * give no value, so each byte string has just one accepted text. Empty input gives empty output
 * both ways.
 */
#include "platform/base64.h"

#include <array>
#include <cstdint>

namespace orva::Base64 {
namespace {

constexpr std::string_view kSymbols =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPadding = '=';
// Lies above the largest symbol value, 63, so it cannot be mistaken for one.
constexpr std::uint8_t kNotASymbol = 0xFF;

constexpr std::array<std::uint8_t, 256> kValues = [] {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotASymbol);
  for (std::size_t i = 0; i < kSymbols.size(); ++i) {
    values[static_cast<unsigned char>(kSymbols[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}();

// The cast keeps characters above 0x7F from becoming negative indexes where char is signed.
std::uint8_t valueOf(char symbol) { return kValues[static_cast<unsigned char>(symbol)]; }

}  // namespace

std::string encode(ByteView bytes) {
  std::string text;
  // Rounds up to whole groups: 4 bytes give 2 groups, 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    text += kSymbols[(group >> 18) & 0x3F];
    text += kSymbols[(group >> 12) & 0x3F];
    text += kSymbols[(group >> 6) & 0x3F];
    text += kSymbols[group & 0x3F];
  }
  const std::size_t left = bytes.size() - i;
  if (left == 1) {
    const std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    text += kSymbols[(group >> 18) & 0x3F];
    text += kSymbols[(group >> 12) & 0x3F];
    text += kPadding;
    text += kPadding;
  } else if (left == 2) {
    const std::uint32_t group =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
    text += kSymbols[(group >> 18) & 0x3F];
    text += kSymbols[(group >> 12) & 0x3F];
    text += kSymbols[(group >> 6) & 0x3F];
    text += kPadding;
  }
  return text;
}

std::optional<Bytes> decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  // Reading the second-last character is in range, as a text that is not empty has at least four
  // here.
  if (!text.empty() && text.back() == kPadding) padding = text[text.size() - 2] == kPadding ? 2 : 1;

  Bytes bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t symbols = last ? 4 - padding : 4;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      std::uint32_t value = 0;
      if (j < symbols) {
        value = valueOf(text[i + j]);
        if (value == kNotASymbol) return std::nullopt;  // also a "=" before the end
      }
      // Padding shifts in zeros, so the bytes always sit at the same places in the group.
      group = (group << 6) | value;
    }
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    if (symbols >= 3) bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    if (symbols == 4) bytes.push_back(static_cast<std::uint8_t>(group));
    // Bits of the last symbol below the last whole byte must be zero.
    if (symbols == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    // "QUI=" gives the group 0x414200 and the bytes 0x41 0x42; "QUJ=" gives 0x414240, whose
    // leftover 0x40 rejects it.
    if (symbols == 3 && (group & 0xFF) != 0) return std::nullopt;
  }
  return bytes;
}

}  // namespace orva::Base64
