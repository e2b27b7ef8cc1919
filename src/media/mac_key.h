#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace orva {

// The phone speaks in the Mac's virtual key codes (US ANSI positions). These tables say what
// such a code means here: which modifier it holds, which character it types, and which X keysym
// the desktop knows the same key by.
namespace MacKey {

// A key of the US ANSI keyboard and whether Shift is needed for the character.
struct AsciiKey {
  std::uint16_t code = 0;
  bool shift = false;
  friend bool operator==(const AsciiKey&, const AsciiKey&) = default;
};

// The `ModifierFlags` bit that a modifier key holds (command, shift, option, control, each left
// and right, and fn); nothing for any other key.
std::optional<std::uint32_t> modifierFlag(std::uint16_t code);

// The key typing a printable ASCII character on the US ANSI keyboard.
std::optional<AsciiKey> ascii(char character);

// The X keysyms that stand for the key, the best first and fallbacks after it (a right-hand
// modifier falls back to the left one when the map has no right one). Command gives Control,
// since Control is the desktop's shortcut modifier (command-C copies), and option gives Alt.
// Empty for keys the desktop has no counterpart for (fn above all).
std::span<const std::uint32_t> keysyms(std::uint16_t code);

}  // namespace MacKey
}  // namespace orva
