#include "platform/x11/keyboard_map.h"

#include <algorithm>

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

std::uint32_t KeyboardMap::at(int keycodeIndex, int column) const {
  if (column >= perKeycode_) return kNoSymbol;
  return keysyms_[static_cast<std::size_t>(keycodeIndex * perKeycode_ + column)];
}

bool KeyboardMap::hasSecondGroup(int keycodeIndex) const {
  return at(keycodeIndex, 2) != kNoSymbol || at(keycodeIndex, 3) != kNoSymbol;
}

std::optional<int> KeyboardMap::groupColumn(int keycodeIndex, int group) const {
  if (group == 0 || !hasSecondGroup(keycodeIndex)) return 0;
  // The core map keeps the two Shift levels of the first two groups in its first four columns;
  // where later groups sit depends on how many levels each group has, which it does not tell.
  if (group == 1) return 2;
  return std::nullopt;
}

std::optional<KeyPosition> KeyboardMap::find(std::uint32_t keysym, int group,
                                             std::span<const std::uint8_t> except) const {
  if (keysym == kNoSymbol) return std::nullopt;
  const auto excluded = [&](std::uint8_t keycode) {
    return keycode == 0 || std::ranges::find(except, keycode) != except.end();
  };
  for (int level = 0; level < 2; ++level) {
    for (int index = 0; index < keycodeCount(); ++index) {
      const auto keycode = static_cast<std::uint8_t>(firstKeycode_ + index);
      const auto column = groupColumn(index, group);
      if (!excluded(keycode) && column && at(index, *column + level) == keysym) {
        return KeyPosition{keycode, level};
      }
    }
  }
  // Within reach of other modifiers or another group only.
  for (int column = 0; column < perKeycode_; ++column) {
    for (int index = 0; index < keycodeCount(); ++index) {
      const auto keycode = static_cast<std::uint8_t>(firstKeycode_ + index);
      if (!excluded(keycode) && at(index, column) == keysym) {
        return KeyPosition{keycode, std::max(column, 2)};
      }
    }
  }
  return std::nullopt;
}

std::vector<std::uint8_t> KeyboardMap::unusedKeycodes(std::size_t most) const {
  std::vector<std::uint8_t> unused;
  for (int index = keycodeCount() - 1; index >= 0 && unused.size() < most; --index) {
    const auto keycode = static_cast<std::uint8_t>(firstKeycode_ + index);
    if (keycode == 0) continue;
    bool empty = true;
    for (int column = 0; column < perKeycode_ && empty; ++column) {
      empty = at(index, column) == kNoSymbol;
    }
    if (empty) unused.push_back(keycode);
  }
  return unused;
}

}  // namespace orva::x11
