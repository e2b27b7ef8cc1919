#include "platform/x11/keyboard_map.h"

namespace orva::x11 {

KeyboardMap::KeyboardMap(std::uint8_t firstKeycode, int keysymsPerKeycode,
                         std::vector<std::uint32_t> keysyms)
    : firstKeycode_(firstKeycode),
      perKeycode_(keysymsPerKeycode > 0 ? keysymsPerKeycode : 0),
      keysyms_(std::move(keysyms)) {
  if (perKeycode_ == 0) keysyms_.clear();
}

int KeyboardMap::keycodeCount() const {
  if (perKeycode_ == 0) return 0;
  const int rows = static_cast<int>(keysyms_.size()) / perKeycode_;
  // Keycodes stop at 255 whatever the server claims.
  const int room = 256 - firstKeycode_;
  return rows < room ? rows : room;
}

std::uint32_t KeyboardMap::at(int keycodeIndex, int level) const {
  return keysyms_[static_cast<std::size_t>(keycodeIndex * perKeycode_ + level)];
}

std::optional<KeyPosition> KeyboardMap::find(std::uint32_t keysym,
                                             std::optional<std::uint8_t> except) const {
  if (keysym == kNoSymbol) return std::nullopt;
  for (int level = 0; level < perKeycode_; ++level) {
    for (int index = 0; index < keycodeCount(); ++index) {
      const auto keycode = static_cast<std::uint8_t>(firstKeycode_ + index);
      if (keycode == 0 || keycode == except) continue;
      if (at(index, level) == keysym) return KeyPosition{keycode, level};
    }
  }
  return std::nullopt;
}

std::optional<std::uint8_t> KeyboardMap::unusedKeycode() const {
  for (int index = keycodeCount() - 1; index >= 0; --index) {
    const auto keycode = static_cast<std::uint8_t>(firstKeycode_ + index);
    if (keycode == 0) continue;
    bool unused = true;
    for (int level = 0; level < perKeycode_ && unused; ++level) {
      unused = at(index, level) == kNoSymbol;
    }
    if (unused) return keycode;
  }
  return std::nullopt;
}

}  // namespace orva::x11
