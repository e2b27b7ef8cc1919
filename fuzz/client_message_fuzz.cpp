// Phone frames of any type and content: decoding must give a message, nothing or a reader
// failure, and never read past the body.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "protocol/byte_reader.h"
#include "protocol/client_message.h"
#include "protocol/message_type.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto type = orva::kAllMessageTypes[data[0] % orva::kAllMessageTypes.size()];
  // A buffer of exactly the body's size, so AddressSanitizer sees any read past its end.
  const std::size_t bodySize = size - 1;
  const auto body = std::make_unique<std::uint8_t[]>(bodySize);
  std::copy(data + 1, data + size, body.get());
  try {
    orva::decodeClientMessage(type, orva::ByteView(body.get(), bodySize));
  } catch (const orva::ByteReader::Failure&) {
    // A short or unacceptable body: the session skips the frame.
  }
  return 0;
}
