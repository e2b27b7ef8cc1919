#pragma once

#include <optional>
#include <string>

#include "platform/bus/bus_value.h"

struct sd_bus_message;

namespace orva {

// A signal or a method reply as it came off the bus, copied out of sd-bus so that it can be
// handed to a queue other than the connection's.
struct BusMessage {
  std::string sender;     // the sender's unique name (":1.42"); empty when the bus did not say
  std::string path;       // empty for a reply
  std::string interface;  // empty for a reply
  std::string member;     // empty for a reply
  BusValue::Items arguments;

  // Nothing when the body cannot be read.
  static std::optional<BusMessage> copyOf(sd_bus_message* message);
};

}  // namespace orva
