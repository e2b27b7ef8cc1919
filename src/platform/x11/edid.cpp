#include "platform/x11/edid.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace orva::x11::Edid {
namespace {

constexpr std::size_t kBaseBlockBytes = 128;
constexpr std::array<std::uint8_t, 8> kHeader = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::array<std::size_t, 4> kDescriptorOffsets = {54, 72, 90, 108};
constexpr std::size_t kDescriptorBytes = 18;
constexpr std::size_t kTextStart = 5;
constexpr std::uint8_t kMonitorNameTag = 0xFC;

bool isBaseBlock(ByteView edid) {
  if (edid.size() < kBaseBlockBytes) return false;
  if (!std::equal(kHeader.begin(), kHeader.end(), edid.begin())) return false;
  // The block's bytes add up to 0 modulo 256: anything else is a damaged read.
  const unsigned sum = std::accumulate(edid.begin(), edid.begin() + kBaseBlockBytes, 0u);
  return sum % 256 == 0;
}

// A display descriptor, unlike a timing, starts with a zero pixel clock and a zero byte.
bool isNameDescriptor(ByteView descriptor) {
  return descriptor[0] == 0 && descriptor[1] == 0 && descriptor[2] == 0 &&
         descriptor[3] == kMonitorNameTag;
}

std::string textOf(ByteView descriptor) {
  std::string text;
  for (std::size_t i = kTextStart; i < kDescriptorBytes; ++i) {
    const std::uint8_t byte = descriptor[i];
    if (byte == 0x0A || byte == 0x00) break;
    if (byte >= 0x20 && byte <= 0x7E) text.push_back(static_cast<char>(byte));
  }
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::optional<Identity> identity(ByteView edid) {
  if (!isBaseBlock(edid)) return std::nullopt;
  // The vendor code is big-endian, the product code and serial little-endian.
  return Identity{(std::uint32_t{edid[8]} << 8) | edid[9],
                  std::uint32_t{edid[10]} | (std::uint32_t{edid[11]} << 8),
                  std::uint32_t{edid[12]} | (std::uint32_t{edid[13]} << 8) |
                      (std::uint32_t{edid[14]} << 16) | (std::uint32_t{edid[15]} << 24)};
}

std::optional<std::string> monitorName(ByteView edid) {
  if (!isBaseBlock(edid)) return std::nullopt;
  for (const std::size_t offset : kDescriptorOffsets) {
    const ByteView descriptor = edid.subspan(offset, kDescriptorBytes);
    if (!isNameDescriptor(descriptor)) continue;
    if (auto name = textOf(descriptor); !name.empty()) return name;
  }
  return std::nullopt;
}

}  // namespace orva::x11::Edid
