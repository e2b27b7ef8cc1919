#include "platform/x11/xsettings.h"

#include <gmock/gmock.h>

#include <string_view>

namespace orva::x11 {
namespace {

// Writes an _XSETTINGS_SETTINGS property in either byte order.
class SettingsData {
 public:
  explicit SettingsData(bool bigEndian) : bigEndian_(bigEndian) {
    bytes_ = {static_cast<std::uint8_t>(bigEndian ? 1 : 0), 0, 0, 0};
    word(7, 4);  // serial
    word(0, 4);  // count, filled in as settings are added
  }

  SettingsData& integer(std::string_view name, std::int32_t value) {
    header(0, name);
    word(static_cast<std::uint32_t>(value), 4);
    return *this;
  }
  SettingsData& string(std::string_view name, std::string_view value) {
    header(1, name);
    word(static_cast<std::uint32_t>(value.size()), 4);
    text(value);
    return *this;
  }
  SettingsData& color(std::string_view name) {
    header(2, name);
    for (int i = 0; i < 4; ++i) word(0xffff, 2);
    return *this;
  }

  Bytes bytes() const { return bytes_; }

 private:
  void header(std::uint8_t type, std::string_view name) {
    bytes_.push_back(type);
    bytes_.push_back(0);
    word(static_cast<std::uint32_t>(name.size()), 2);
    text(name);
    word(1, 4);  // last-change serial
    ++count_;
    for (int i = 0; i < 4; ++i) {
      const int shift = bigEndian_ ? 8 * (3 - i) : 8 * i;
      bytes_[8 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(count_ >> shift);
    }
  }
  void text(std::string_view value) {
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    while (bytes_.size() % 4) bytes_.push_back(0);
  }
  void word(std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      const int shift = bigEndian_ ? 8 * (size - 1 - i) : 8 * i;
      bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }

  bool bigEndian_;
  std::uint32_t count_ = 0;
  Bytes bytes_;
};

SettingsData desktopSettings(bool bigEndian) {
  SettingsData data(bigEndian);
  data.string("Net/ThemeName", "Adwaita")
      .color("Gtk/Color")
      .integer("Net/DndDragThreshold", 8)
      .integer("Net/DoubleClickTime", 250);
  return data;
}

TEST(XSettingsTest, FindsAnIntegerPastOtherSettingsInEitherByteOrder) {
  for (bool bigEndian : {false, true}) {
    const Bytes data = desktopSettings(bigEndian).bytes();
    EXPECT_EQ(XSettings::integer(data, "Net/DoubleClickTime"), 250) << bigEndian;
    EXPECT_EQ(XSettings::integer(data, "Net/DndDragThreshold"), 8) << bigEndian;
    EXPECT_FALSE(XSettings::integer(data, "Net/CursorBlinkTime")) << bigEndian;
  }
}

TEST(XSettingsTest, ASettingOfAnotherTypeIsNoInteger) {
  const Bytes data = desktopSettings(false).bytes();
  EXPECT_FALSE(XSettings::integer(data, "Net/ThemeName"));
  EXPECT_FALSE(XSettings::integer(data, "Gtk/Color"));
}

TEST(XSettingsTest, CutDataGivesNothingWhereverItIsCut) {
  const Bytes data = desktopSettings(false).bytes();
  for (std::size_t size = 0; size < data.size(); ++size) {
    EXPECT_FALSE(XSettings::integer(ByteView(data).first(size), "Net/DoubleClickTime")) << size;
  }
}

TEST(XSettingsTest, AnOversizedLengthGivesNothing) {
  Bytes data =
      SettingsData(false).string("Net/ThemeName", "x").integer("Net/DoubleClickTime", 1).bytes();
  // The string's length field, after the 12-byte header, the setting's 4-byte head, its
  // 16-byte name and the 4-byte serial.
  data[12 + 4 + 16 + 4 + 3] = 0xff;
  EXPECT_FALSE(XSettings::integer(data, "Net/DoubleClickTime"));
}

}  // namespace
}  // namespace orva::x11
