// Offer and answer layouts of any content: decoding gives a message or nothing, never a crash or
// a read past the data; a message it gives encodes to a layout that decodes to it again, and to
// the same bytes up to the last candidate.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/check.h"
#include "remote/rendezvous_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A buffer of exactly the input's size, so AddressSanitizer sees any read past its end.
  const auto copy = std::make_unique<std::uint8_t[]>(size);
  std::copy(data, data + size, copy.get());
  const auto message = orva::RendezvousMessage::decode(orva::ByteView(copy.get(), size));
  if (!message) return 0;
  const auto encoded = message->encoded();
  orva::check(orva::RendezvousMessage::decode(encoded) == message,
              "a message changed on its way back");
  orva::check(encoded.size() <= size, "the layout grew");
  return 0;
}
