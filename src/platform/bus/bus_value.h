#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct sd_bus_message;

namespace orva {

// One value of a D-Bus message, copied out of it. sd-bus messages and connections may only be
// touched on the queue of the connection they came from; a copy can go to any queue.
class BusValue {
 public:
  // A Unix descriptor the message carried ('h'): a duplicate of our own, closed with the last
  // copy of the value, so that it stays valid after the message is gone.
  class Descriptor {
   public:
    explicit Descriptor(int owned);
    int get() const { return *descriptor_; }

   private:
    std::shared_ptr<const int> descriptor_;
  };

  // Arrays ('a'), structs ('('), dictionary entries ('{') and variants ('v') hold their contents
  // in order; a variant holds exactly one value.
  using Items = std::vector<BusValue>;
  // Strings, object paths and signatures are all text.
  using Data =
      std::variant<bool, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t, std::uint32_t,
                   std::int64_t, std::uint64_t, double, std::string, Descriptor, Items>;

  BusValue(std::string signature, Data data);

  // Reads the value at the message's read position and moves past it; nothing at the end of the
  // message, or when it cannot be read.
  static std::optional<BusValue> read(sd_bus_message* message);

  // The value's complete D-Bus signature: "u", "s", "a{sv}", "(ii)", "v".
  const std::string& signature() const { return signature_; }
  char type() const { return signature_.front(); }
  const Data& data() const { return data_; }

  // The value as a T when it is one (no conversions: a uint32 is not an int32).
  template <class T>
  const T* as() const {
    return std::get_if<T>(&data_);
  }
  // The contents of a container; nothing for a basic value.
  const Items* items() const { return as<Items>(); }
  // What a variant holds, through any number of variants inside it; any other value itself.
  const BusValue& unwrapped() const;

 private:
  std::string signature_;
  Data data_;
};

}  // namespace orva
