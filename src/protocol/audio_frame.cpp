#include "protocol/audio_frame.h"

#include <algorithm>

#include "platform/log/logger.h"

namespace orva {
namespace {

constexpr Logger kAudioFrameLog(LogCategory::audio);

// Header (5), seq (4), first sample (8), discontinuity (1), packet count (1).
constexpr std::size_t kFixedBytes = 19;

std::size_t sentPackets(const std::vector<Bytes>& packets) {
  return std::min(packets.size(), AudioFrame::kMaxPackets);
}

std::size_t sentLength(const Bytes& packet) {
  return std::min(packet.size(), AudioFrame::kMaxPacketBytes);
}

}  // namespace

std::size_t AudioFrame::frameCapacity() const {
  std::size_t capacity = kFixedBytes;
  for (std::size_t i = 0; i < sentPackets(packets); ++i) capacity += sentLength(packets[i]) + 2;
  return capacity;
}

void AudioFrame::write(ByteWriter& writer) const {
  const std::size_t count = sentPackets(packets);
  if (count < packets.size()) {
    kAudioFrameLog.info("audio frame {}: sent {} of {} packets", seq, count, packets.size());
  }
  writer.u32(seq);
  writer.u64(firstSample);
  writer.boolean(discontinuity);
  writer.u8(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    if (packets[i].size() > kMaxPacketBytes) {
      kAudioFrameLog.info("audio frame {}: packet {} cut from {} to {} bytes", seq, i,
                          packets[i].size(), kMaxPacketBytes);
    }
    writer.blob16(packets[i]);
  }
}

}  // namespace orva
