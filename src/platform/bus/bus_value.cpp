/*
 * Turns the value at a message's read position into a tree that no longer depends on the message.
 * BusValue::read() peeks at the type without moving and picks a reader for it; the container
 * reader steps inside, calls read() again for each item and steps out. A failure at any depth
 * makes the outermost read return nothing, and the position is not put back.
 */
#include "platform/bus/bus_value.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

namespace orva {
namespace {

// T has to be the exact C type sd-bus stores for `type`, since it writes through an untyped
// pointer: 'q' needs a uint16_t.
template <class T>
std::optional<BusValue> readNumber(sd_bus_message* message, char type) {
  T value{};
  if (sd_bus_message_read_basic(message, type, &value) < 0) return std::nullopt;
  return BusValue(std::string(1, type), BusValue::Data(std::in_place_type<T>, value));
}

std::optional<BusValue> readText(sd_bus_message* message, char type) {
  const char* text = nullptr;
  // The text handed out belongs to the message, so it is copied into a string below.
  if (sd_bus_message_read_basic(message, type, &text) < 0 || text == nullptr) return std::nullopt;
  return BusValue(std::string(1, type), BusValue::Data(std::in_place_type<std::string>, text));
}

std::optional<BusValue> readBool(sd_bus_message* message) {
  int value = 0;  // sd-bus hands a boolean out as an int
  if (sd_bus_message_read_basic(message, 'b', &value) < 0) return std::nullopt;
  return BusValue("b", BusValue::Data(std::in_place_type<bool>, value != 0));
}

std::optional<BusValue> readDescriptor(sd_bus_message* message) {
  // Only borrowed. The duplicate is numbered 3 or higher, clear of the standard streams, and
  // closes on exec.
  int lent = -1;
  if (sd_bus_message_read_basic(message, 'h', &lent) < 0) return std::nullopt;
  // The message owns the descriptor it carries and closes it when it goes.
  const int own = ::fcntl(lent, F_DUPFD_CLOEXEC, 3);
  if (own < 0) return std::nullopt;
  return BusValue("h", BusValue::Data(std::in_place_type<BusValue::Descriptor>, own));
}

// `contents` lacks the container's own brackets: "{sv}" in an array gives "a{sv}", "ii" in a
// struct gives "(ii)". A variant is "v" whatever it holds.
std::string containerSignature(char type, const char* contents) {
  switch (type) {
    case SD_BUS_TYPE_ARRAY: return std::string("a") + contents;
    case SD_BUS_TYPE_STRUCT: return std::string("(") + contents + ")";
    case SD_BUS_TYPE_DICT_ENTRY: return std::string("{") + contents + "}";
    default: return "v";
  }
}

std::optional<BusValue> readContainer(sd_bus_message* message, char type, const char* contents) {
  if (sd_bus_message_enter_container(message, type, contents) <= 0) return std::nullopt;
  BusValue::Items items;
  int atEnd = 0;
  // The 0 asks about the container just entered, not the whole message. An empty array ends at
  // once and gives a value with no items.
  while ((atEnd = sd_bus_message_at_end(message, 0)) == 0) {
    auto item = BusValue::read(message);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  // Without stepping out, the next read would not go on behind the container.
  if (atEnd < 0 || sd_bus_message_exit_container(message) < 0) return std::nullopt;
  return BusValue(containerSignature(type, contents),
                  BusValue::Data(std::in_place_type<BusValue::Items>, std::move(items)));
}

}  // namespace

BusValue::Descriptor::Descriptor(int owned)
    : descriptor_(new int(owned), [](const int* descriptor) {
        ::close(*descriptor);
        delete descriptor;
      }) {}

BusValue::BusValue(std::string signature, Data data)
    : signature_(std::move(signature)), data_(std::move(data)) {}

// The depth of what is read is bounded by the D-Bus format itself (at most 64 nested
// containers), which sd-bus checks before a message is handed out.
std::optional<BusValue> BusValue::read(sd_bus_message* message) {
  char type = 0;
  const char* contents = nullptr;
  if (sd_bus_message_peek_type(message, &type, &contents) <= 0) return std::nullopt;
  switch (type) {
    case SD_BUS_TYPE_BOOLEAN: return readBool(message);
    case SD_BUS_TYPE_BYTE: return readNumber<std::uint8_t>(message, type);
    case SD_BUS_TYPE_INT16: return readNumber<std::int16_t>(message, type);
    case SD_BUS_TYPE_UINT16: return readNumber<std::uint16_t>(message, type);
    case SD_BUS_TYPE_INT32: return readNumber<std::int32_t>(message, type);
    case SD_BUS_TYPE_UINT32: return readNumber<std::uint32_t>(message, type);
    case SD_BUS_TYPE_INT64: return readNumber<std::int64_t>(message, type);
    case SD_BUS_TYPE_UINT64: return readNumber<std::uint64_t>(message, type);
    case SD_BUS_TYPE_DOUBLE: return readNumber<double>(message, type);
    case SD_BUS_TYPE_STRING:
    case SD_BUS_TYPE_OBJECT_PATH:
    case SD_BUS_TYPE_SIGNATURE: return readText(message, type);
    case SD_BUS_TYPE_UNIX_FD: return readDescriptor(message);
    case SD_BUS_TYPE_ARRAY:
    case SD_BUS_TYPE_STRUCT:
    case SD_BUS_TYPE_DICT_ENTRY:
    case SD_BUS_TYPE_VARIANT: return readContainer(message, type, contents);
    default: return std::nullopt;
  }
}

// The result points into this value and must not outlive it. A variant holding a variant holding a
// "u" gives the "u"; a variant without exactly one item is returned as it is.
const BusValue& BusValue::unwrapped() const {
  const BusValue* value = this;
  while (value->type() == SD_BUS_TYPE_VARIANT) {
    const Items* inside = value->items();
    if (inside == nullptr || inside->size() != 1) break;
    value = &inside->front();
  }
  return *value;
}

}  // namespace orva
