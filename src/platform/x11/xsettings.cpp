#include "platform/x11/xsettings.h"

#include <cstddef>

namespace orva::x11::XSettings {
namespace {

enum class SettingType : std::uint8_t { integer = 0, string = 1, color = 2 };

// Reads the property's words in the byte order its first byte names, never past the end.
class Reader {
 public:
  Reader(ByteView data, bool bigEndian) : data_(data), bigEndian_(bigEndian) {}

  bool skip(std::size_t count) {
    if (count > data_.size() - offset_) return false;
    offset_ += count;
    return true;
  }
  std::optional<std::uint8_t> u8() {
    auto value = word(1);
    return value ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*value)) : std::nullopt;
  }
  std::optional<std::uint16_t> u16() {
    auto value = word(2);
    return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
  }
  std::optional<std::uint32_t> u32() { return word(4); }
  std::optional<std::string_view> text(std::size_t length) {
    if (length > data_.size() - offset_) return std::nullopt;
    std::string_view value(reinterpret_cast<const char*>(data_.data() + offset_), length);
    offset_ += length;
    return value;
  }
  // Names and strings are padded to whole 32-bit words.
  bool skipPadding(std::size_t length) { return skip((4 - length % 4) % 4); }

 private:
  std::optional<std::uint32_t> word(std::size_t size) {
    if (size > data_.size() - offset_) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t shift = bigEndian_ ? 8 * (size - 1 - i) : 8 * i;
      value |= static_cast<std::uint32_t>(data_[offset_ + i]) << shift;
    }
    offset_ += size;
    return value;
  }

  ByteView data_;
  bool bigEndian_;
  std::size_t offset_ = 0;
};

// Steps over the value of a setting that is not the one looked for.
bool skipValue(Reader& reader, std::uint8_t type) {
  switch (static_cast<SettingType>(type)) {
    case SettingType::integer: return reader.skip(4);
    case SettingType::string: {
      auto length = reader.u32();
      return length && reader.skip(*length) && reader.skipPadding(*length);
    }
    case SettingType::color: return reader.skip(8);
  }
  return false;
}

}  // namespace

std::optional<std::int32_t> integer(ByteView data, std::string_view name) {
  if (data.empty()) return std::nullopt;
  Reader reader(data, data[0] != 0);
  std::optional<std::uint32_t> count;
  if (!reader.skip(4) || !reader.u32() || !(count = reader.u32())) return std::nullopt;
  for (std::uint32_t index = 0; index < *count; ++index) {
    auto type = reader.u8();
    if (!type || !reader.skip(1)) return std::nullopt;
    auto nameLength = reader.u16();
    if (!nameLength) return std::nullopt;
    auto settingName = reader.text(*nameLength);
    if (!settingName || !reader.skipPadding(*nameLength) || !reader.u32()) return std::nullopt;
    if (*settingName == name) {
      if (static_cast<SettingType>(*type) != SettingType::integer) return std::nullopt;
      auto value = reader.u32();
      if (!value) return std::nullopt;
      return static_cast<std::int32_t>(*value);
    }
    if (!skipValue(reader, *type)) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace orva::x11::XSettings
