#include "protocol/video_frame.h"

#include <algorithm>
#include <vector>

#include "platform/check.h"
#include "platform/log/logger.h"

namespace orva::VideoFrame {
namespace {

constexpr Logger kLog(LogCategory::pipeline);

// Room for the header and the fixed fields; two bytes more than they take.
constexpr std::size_t kFixedBytes = 21;

std::size_t sentLength(ByteView parameterSet) {
  return std::min(parameterSet.size(), kMaxParameterSetBytes);
}

}  // namespace

std::size_t frameCapacity(std::span<const ByteView> parameterSets, std::size_t payloadLength) {
  std::size_t capacity = kFixedBytes + payloadLength;
  const std::size_t count = std::min(parameterSets.size(), kMaxParameterSets);
  for (std::size_t i = 0; i < count; ++i) capacity += sentLength(parameterSets[i]) + 2;
  return capacity;
}

ByteWriter beginFrame(std::uint32_t frameID, std::uint64_t captureMicros, std::uint8_t flags,
                      std::span<const ByteView> parameterSets, std::size_t payloadLength) {
  check((flags & ~(keyframe | refinement)) == 0, "unknown video frame flag");
  // The count is one byte: sending more would make the phone read parameter sets as picture.
  const std::size_t count = std::min(parameterSets.size(), kMaxParameterSets);
  if (count < parameterSets.size()) {
    kLog.error("video frame {}: {} parameter sets, left out the last {}", frameID,
               parameterSets.size(), parameterSets.size() - count);
  }
  ByteWriter writer(MessageType::videoFrame, frameCapacity(parameterSets, payloadLength));
  writer.u32(frameID);
  writer.u64(captureMicros);
  writer.u8(flags);
  writer.u8(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < count; ++i) writer.blob16(parameterSets[i]);
  return writer;
}

ByteWriter beginFrame(std::uint32_t frameID, std::uint64_t captureMicros, std::uint8_t flags,
                      std::span<const Bytes> parameterSets, std::size_t payloadLength) {
  // Only keyframes carry parameter sets, and only a handful: this small list costs nothing next
  // to the picture.
  const std::vector<ByteView> views(parameterSets.begin(), parameterSets.end());
  return beginFrame(frameID, captureMicros, flags, views, payloadLength);
}

}  // namespace orva::VideoFrame
