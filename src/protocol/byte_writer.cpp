#include "protocol/byte_writer.h"

#include <algorithm>
#include <limits>

#include "platform/check.h"

namespace orva {

ByteWriter::ByteWriter(MessageType type, std::size_t capacity) {
  data_.reserve(std::max(capacity, kHeaderSize));
  data_.insert(data_.end(), {0, 0, 0, 0, rawValue(type)});
}

void ByteWriter::string(std::string_view text) {
  // A longer text cannot be described by the count; sending it would corrupt the stream.
  check(text.size() <= std::numeric_limits<std::uint32_t>::max(), "text too long for a frame");
  u32(static_cast<std::uint32_t>(text.size()));
  bytes(viewOf(text));
}

void ByteWriter::blob16(ByteView bytes) {
  const std::size_t count = std::min<std::size_t>(bytes.size(), 0xFFFF);
  u16(static_cast<std::uint16_t>(count));
  this->bytes(bytes.first(count));
}

Frame ByteWriter::finishFrame() {
  const std::size_t body = data_.size() - kHeaderSize;
  check(body <= std::numeric_limits<std::uint32_t>::max(), "frame body too long");
  for (std::size_t i = 0; i < 4; ++i) data_[i] = static_cast<std::uint8_t>(body >> (8 * i));
  return std::move(data_);
}

}  // namespace orva
