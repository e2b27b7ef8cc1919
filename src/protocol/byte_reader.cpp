#include "protocol/byte_reader.h"

#include "protocol/unicode_text.h"

namespace orva {

const char* ByteReader::Failure::what() const noexcept {
  return error == Error::truncated ? "truncated" : "invalid";
}

ByteView ByteReader::take(std::size_t count) {
  need(count);
  const auto bytes = data_.subspan(offset_, count);
  offset_ += count;
  return bytes;
}

std::string ByteReader::string() {
  const std::uint32_t count = u32();
  return UnicodeText::decodeLenient(take(count));
}

Bytes ByteReader::blob16() {
  const auto bytes = take(u16());
  return Bytes(bytes.begin(), bytes.end());
}

}  // namespace orva
