#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/x11/input_events.h"

namespace orva::x11 {

// A copy of the X server's core keyboard map: for each keycode its row of keysyms. The first
// two of a row are the levels without and with Shift of the first keyboard group (layout), the
// next two those of the second group.
class KeyboardMap {
 public:
  static constexpr std::uint32_t kNoSymbol = 0;

  KeyboardMap() = default;
  // `keysyms` holds `keysymsPerKeycode` entries for each keycode from `firstKeycode` on.
  KeyboardMap(std::uint8_t firstKeycode, int keysymsPerKeycode, std::vector<std::uint32_t> keysyms);

  bool empty() const { return keysyms_.empty(); }

  // The key giving `keysym` while keyboard group `group` (0 the first) is active, the lowest
  // keycode among equals. Levels 0 and 1 are the group's own, without and with Shift; a key with
  // one group only gives it in every group, as the server wraps the group. A key that gives
  // `keysym` only in another group or beyond Shift comes back at level 2 or above, which the
  // active group does not type. The keys in `except` are never chosen (lent keys, whose keysyms
  // last only while some text is typed).
  std::optional<KeyPosition> find(std::uint32_t keysym, int group = 0,
                                  std::span<const std::uint8_t> except = {}) const;

  // Up to `most` keys that give nothing at all, free to be lent to characters; highest first.
  std::vector<std::uint8_t> unusedKeycodes(std::size_t most) const;

 private:
  int keycodeCount() const;
  std::uint32_t at(int keycodeIndex, int column) const;
  // The row column where `group` starts for a key; nothing when the core map does not say
  // (groups past the second of a key that has several).
  std::optional<int> groupColumn(int keycodeIndex, int group) const;
  bool hasSecondGroup(int keycodeIndex) const;

  std::uint8_t firstKeycode_ = 0;
  int perKeycode_ = 0;
  std::vector<std::uint32_t> keysyms_;
};

}  // namespace orva::x11
