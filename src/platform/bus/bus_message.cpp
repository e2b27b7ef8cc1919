/*
 * Copies a message's header fields into strings of our own, then takes the body apart with one
 * BusValue::read() per argument, giving up the whole copy if one of them fails.
 */
#include "platform/bus/bus_message.h"

#include <systemd/sd-bus.h>

namespace orva {
namespace {

// A std::string cannot be built from a null pointer, so a header field the message lacks becomes
// empty text.
std::string textOrEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

std::optional<BusMessage> BusMessage::copyOf(sd_bus_message* message) {
  BusMessage copy;
  copy.sender = textOrEmpty(sd_bus_message_get_sender(message));
  copy.path = textOrEmpty(sd_bus_message_get_path(message));
  copy.interface = textOrEmpty(sd_bus_message_get_interface(message));
  copy.member = textOrEmpty(sd_bus_message_get_member(message));
  // Another handler of the same message may have read some of it already.
  if (sd_bus_message_rewind(message, 1) < 0) return std::nullopt;
  int atEnd = 0;
  while ((atEnd = sd_bus_message_at_end(message, 1)) == 0) {
    auto argument = BusValue::read(message);
    if (!argument) return std::nullopt;
    copy.arguments.push_back(std::move(*argument));
  }
  if (atEnd < 0) return std::nullopt;
  return copy;
}

}  // namespace orva
