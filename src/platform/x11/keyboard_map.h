#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/x11/input_events.h"

namespace orva::x11 {

// A copy of the X server's core keyboard map: for each keycode its row of keysyms, the first
// two of which are the levels without and with Shift.
class KeyboardMap {
 public:
  static constexpr std::uint32_t kNoSymbol = 0;

  KeyboardMap() = default;
  // `keysyms` holds `keysymsPerKeycode` entries for each keycode from `firstKeycode` on.
  KeyboardMap(std::uint8_t firstKeycode, int keysymsPerKeycode, std::vector<std::uint32_t> keysyms);

  bool empty() const { return keysyms_.empty(); }

  // The key giving `keysym` at the lowest level, the lowest keycode among equals; `except` is
  // never chosen (the spare key, whose keysym lasts only while one character is typed).
  std::optional<KeyPosition> find(std::uint32_t keysym,
                                  std::optional<std::uint8_t> except = std::nullopt) const;

  // The highest key that gives nothing at all, free to be lent to a character.
  std::optional<std::uint8_t> unusedKeycode() const;

 private:
  int keycodeCount() const;
  std::uint32_t at(int keycodeIndex, int level) const;

  std::uint8_t firstKeycode_ = 0;
  int perKeycode_ = 0;
  std::vector<std::uint32_t> keysyms_;
};

}  // namespace orva::x11
