// Room text frames of any content: decoding gives a frame or nothing, never a crash, and a frame
// it gives is written back as text that decodes to the same frame.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/check.h"
#include "remote/room_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto message = orva::RoomMessage::decode(text);
  if (!message) return 0;
  const std::string encoded = message->encoded();
  orva::check(orva::RoomMessage::decode(encoded) == message, "a frame changed on its way back");
  return 0;
}
