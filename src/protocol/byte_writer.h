#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/bytes.h"
#include "protocol/frame.h"
#include "protocol/message_type.h"

namespace orva {

// Builds one whole frame in a single buffer: the five header bytes first, then the body's fields
// in wire order (little-endian), and finally the length patched in by finishFrame().
class ByteWriter {
 public:
  static constexpr std::size_t kHeaderSize = 5;
  static constexpr std::size_t kDefaultCapacity = 64;

  // Reserves `capacity` bytes once (the header included), so a caller that knows the frame's
  // size builds it without reallocating.
  explicit ByteWriter(MessageType type, std::size_t capacity = kDefaultCapacity);

  void u8(std::uint8_t value) { data_.push_back(value); }
  void boolean(bool value) { data_.push_back(value ? 1 : 0); }
  void u16(std::uint16_t value) { integer(value); }
  void u32(std::uint32_t value) { integer(value); }
  void u64(std::uint64_t value) { integer(value); }
  void f32(float value) { integer(std::bit_cast<std::uint32_t>(value)); }

  // A u32 count of UTF-8 bytes, then the bytes.
  void string(std::string_view text);
  // A u16 count, then the bytes; anything past 65,535 bytes is left out.
  void blob16(ByteView bytes);
  void bytes(ByteView bytes) { data_.insert(data_.end(), bytes.begin(), bytes.end()); }

  // Claims `count` more bytes and lets `write` fill them in place (the view starts at the first
  // new byte), so a large payload is copied once, straight into the frame.
  template <class Write>
  void fill(std::size_t count, Write&& write) {
    const std::size_t start = data_.size();
    data_.resize(start + count);
    write(std::span<std::uint8_t>(data_.data() + start, count));
  }

  // Writes the body length into the header and hands over the finished frame; the writer is
  // spent afterwards.
  Frame finishFrame();

  std::size_t size() const { return data_.size(); }
  std::size_t capacity() const { return data_.capacity(); }

 private:
  template <class Integer>
  void integer(Integer value) {
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
      data_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
  }

  Frame data_;
};

}  // namespace orva
