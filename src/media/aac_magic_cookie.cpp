#include "media/aac_magic_cookie.h"

#include <algorithm>

namespace orva {
namespace {

constexpr std::uint8_t kESDescriptorTag = 0x03;
constexpr std::uint8_t kDecoderConfigTag = 0x04;
constexpr std::uint8_t kDecoderSpecificInfoTag = 0x05;
constexpr std::uint8_t kSLConfigTag = 0x06;
constexpr std::uint8_t kMPEG4Audio = 0x40;
// streamType 5 (audio) in the upper six bits, upStream 0, then the reserved bit, always 1.
constexpr std::uint8_t kAudioStream = (0x05 << 2) | 0x01;
// SLConfigDescriptor "predefined 2": the value reserved for streams stored in MP4 files.
constexpr std::uint8_t kSLPredefinedMP4 = 0x02;
// A descriptor's size is written 7 bits per byte, so four bytes hold at most this.
constexpr std::size_t kLargestDescriptor = (1u << 28) - 1;

void appendBigEndian(Bytes& out, std::uint32_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// The size in ISO 14496-1's expandable form: 7 bits per byte, highest first, every byte but the
// last with its top bit set.
void appendSize(Bytes& out, std::size_t size) {
  int bytes = 1;
  while (bytes < 4 && (size >> (7 * bytes)) != 0) ++bytes;
  for (int index = bytes - 1; index >= 0; --index) {
    const auto part = static_cast<std::uint8_t>((size >> (7 * index)) & 0x7F);
    out.push_back(index > 0 ? static_cast<std::uint8_t>(part | 0x80) : part);
  }
}

Bytes descriptor(std::uint8_t tag, ByteView body) {
  Bytes out;
  out.reserve(body.size() + 5);
  out.push_back(tag);
  appendSize(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace

Bytes aacMagicCookie(ByteView audioSpecificConfig, std::uint32_t bitrate,
                     std::uint32_t bufferSize) {
  // Nothing an AAC encoder makes comes near the limit; cut rather than write a size that lies.
  audioSpecificConfig =
      audioSpecificConfig.first(std::min(audioSpecificConfig.size(), kLargestDescriptor - 64));

  Bytes decoderConfig{kMPEG4Audio, kAudioStream};
  appendBigEndian(decoderConfig, std::min<std::uint32_t>(bufferSize, 0xFFFFFF), 3);
  appendBigEndian(decoderConfig, bitrate, 4);  // maxBitrate: the rate is constant
  appendBigEndian(decoderConfig, bitrate, 4);  // avgBitrate
  const Bytes specificInfo = descriptor(kDecoderSpecificInfoTag, audioSpecificConfig);
  decoderConfig.insert(decoderConfig.end(), specificInfo.begin(), specificInfo.end());

  Bytes stream{0x00, 0x00, 0x00};  // ES_ID 0, no dependence, no URL, no OCR stream, priority 0
  const Bytes config = descriptor(kDecoderConfigTag, decoderConfig);
  stream.insert(stream.end(), config.begin(), config.end());
  const Bytes sync = descriptor(kSLConfigTag, Bytes{kSLPredefinedMP4});
  stream.insert(stream.end(), sync.begin(), sync.end());
  return descriptor(kESDescriptorTag, stream);
}

}  // namespace orva
