#pragma once

#include <bit>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/bytes.h"

namespace orva {

// Walks a received body from front to back. Every read checks that its whole field is there
// before moving on, and throws ByteReader::Failure when it is not; a reader whose read failed is
// abandoned by its caller.
class ByteReader {
 public:
  enum class Error {
    truncated,  // a read needs more bytes than remain
    invalid,    // a value was read whole but is not acceptable (a decoder decides)
  };

  struct Failure : std::exception {
    explicit Failure(Error error) : error(error) {}
    const char* what() const noexcept override;
    Error error;
  };

  explicit ByteReader(ByteView data) : data_(data) {}

  std::uint8_t u8() { return integer<std::uint8_t>(); }
  bool boolean() { return u8() != 0; }
  std::uint16_t u16() { return integer<std::uint16_t>(); }
  std::uint32_t u32() { return integer<std::uint32_t>(); }
  std::uint64_t u64() { return integer<std::uint64_t>(); }
  // The binary32 value of a u32 bit pattern; whether a non-finite value is acceptable is the
  // caller's to judge.
  float f32() { return std::bit_cast<float>(u32()); }

  // A u32 byte count and that many bytes of UTF-8; each ill-formed sequence becomes U+FFFD, so
  // a text never fails for its content.
  std::string string();
  // A u16 byte count and a copy of that many bytes.
  Bytes blob16();

  std::size_t offset() const { return offset_; }
  std::size_t remaining() const { return data_.size() - offset_; }

 private:
  template <class Integer>
  Integer integer() {
    need(sizeof(Integer));
    Integer value = 0;
    for (std::size_t i = 0; i < sizeof(Integer); ++i) {
      value |= static_cast<Integer>(static_cast<Integer>(data_[offset_ + i]) << (8 * i));
    }
    offset_ += sizeof(Integer);
    return value;
  }

  void need(std::size_t count) const {
    if (count > remaining()) throw Failure(Error::truncated);
  }

  ByteView take(std::size_t count);

  ByteView data_;
  std::size_t offset_ = 0;
};

}  // namespace orva
