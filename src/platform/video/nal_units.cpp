#include "platform/video/nal_units.h"

#include <cstring>
#include <limits>

namespace orva::video {
namespace {

// H.264: SPS 7, PPS 8, access unit delimiter 9. HEVC: VPS 32, SPS 33, PPS 34, delimiter 35.
constexpr int kH264Sps = 7;
constexpr int kH264Pps = 8;
constexpr int kH264Delimiter = 9;
constexpr int kHevcVps = 32;
constexpr int kHevcPps = 34;
constexpr int kHevcDelimiter = 35;

// The offset of the first byte after the next 00 00 01 at or after `from`, or `size` when none.
std::size_t nextUnitStart(ByteView stream, std::size_t from) {
  for (std::size_t i = from; i + 2 < stream.size(); ++i) {
    if (stream[i + 2] > 1) {
      i += 2;  // none of the next two positions can start a start code either
      continue;
    }
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) return i + 3;
  }
  return stream.size();
}

}  // namespace

std::vector<ByteView> splitAnnexB(ByteView stream) {
  std::vector<ByteView> units;
  std::size_t start = nextUnitStart(stream, 0);
  while (start < stream.size()) {
    const std::size_t next = nextUnitStart(stream, start);
    // The unit ends before the next start code, and before the zeros a 4-byte start code and
    // trailing padding add; a NAL unit never ends in a zero byte.
    std::size_t end = next == stream.size() ? next : next - 3;
    while (end > start && stream[end - 1] == 0) --end;
    if (end > start) units.push_back(stream.subspan(start, end - start));
    start = next;
  }
  return units;
}

int nalType(Codec codec, ByteView nalUnit) {
  if (nalUnit.empty()) return -1;
  return codec == Codec::h264 ? nalUnit[0] & 0x1F : (nalUnit[0] >> 1) & 0x3F;
}

NalKind nalKind(Codec codec, ByteView nalUnit) {
  const int type = nalType(codec, nalUnit);
  if (codec == Codec::h264) {
    if (type == kH264Sps || type == kH264Pps) return NalKind::parameterSet;
    if (type == kH264Delimiter) return NalKind::delimiter;
    return NalKind::other;
  }
  if (type >= kHevcVps && type <= kHevcPps) return NalKind::parameterSet;
  if (type == kHevcDelimiter) return NalKind::delimiter;
  return NalKind::other;
}

std::size_t lengthPrefixedSize(const std::vector<ByteView>& units) {
  std::size_t size = 0;
  for (const ByteView unit : units) size += kLengthPrefixBytes + unit.size();
  return size;
}

bool writeLengthPrefixed(const std::vector<ByteView>& units, std::span<std::uint8_t> into) {
  if (into.size() != lengthPrefixedSize(units)) return false;
  for (const ByteView unit : units) {
    if (unit.size() > std::numeric_limits<std::uint32_t>::max()) return false;
  }
  std::uint8_t* out = into.data();
  for (const ByteView unit : units) {
    const auto length = static_cast<std::uint32_t>(unit.size());
    *out++ = static_cast<std::uint8_t>(length >> 24);
    *out++ = static_cast<std::uint8_t>(length >> 16);
    *out++ = static_cast<std::uint8_t>(length >> 8);
    *out++ = static_cast<std::uint8_t>(length);
    if (!unit.empty()) std::memcpy(out, unit.data(), unit.size());
    out += unit.size();
  }
  return true;
}

}  // namespace orva::video
