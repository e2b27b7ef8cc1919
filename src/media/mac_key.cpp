#include "media/mac_key.h"

#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/message_enums.h"

namespace orva::MacKey {
namespace {

// X keysyms of the keys that type no character. Printable ASCII characters are their own
// keysyms.
namespace Keysym {
constexpr std::uint32_t backSpace = 0xff08, tab = 0xff09, clear = 0xff0b, returnKey = 0xff0d;
constexpr std::uint32_t escape = 0xff1b, deleteKey = 0xffff, insert = 0xff63, menu = 0xff67;
constexpr std::uint32_t help = 0xff6a, hiraganaKatakana = 0xff27, eisuToggle = 0xff30;
constexpr std::uint32_t home = 0xff50, left = 0xff51, up = 0xff52, right = 0xff53, down = 0xff54;
constexpr std::uint32_t pageUp = 0xff55, pageDown = 0xff56, end = 0xff57;
constexpr std::uint32_t keypadEnter = 0xff8d, keypadMultiply = 0xffaa, keypadAdd = 0xffab;
constexpr std::uint32_t keypadSeparator = 0xffac, keypadSubtract = 0xffad;
constexpr std::uint32_t keypadDecimal = 0xffae, keypadDivide = 0xffaf, keypad0 = 0xffb0;
constexpr std::uint32_t keypadEqual = 0xffbd;
constexpr std::uint32_t f1 = 0xffbe;  // F2 to F20 follow in order
constexpr std::uint32_t shiftL = 0xffe1, shiftR = 0xffe2, controlL = 0xffe3, controlR = 0xffe4;
constexpr std::uint32_t capsLock = 0xffe5, altL = 0xffe9, altR = 0xffea;
constexpr std::uint32_t audioLowerVolume = 0x1008ff11, audioMute = 0x1008ff12;
constexpr std::uint32_t audioRaiseVolume = 0x1008ff13;
constexpr std::uint32_t section = 0xa7;
}  // namespace Keysym

constexpr std::uint32_t function(int number) {
  return Keysym::f1 + static_cast<std::uint32_t>(number - 1);
}
constexpr std::uint32_t keypad(int digit) {
  return Keysym::keypad0 + static_cast<std::uint32_t>(digit);
}

using AsciiTable = std::map<char, AsciiKey>;

AsciiTable buildAscii() {
  AsciiTable table;
  constexpr std::pair<char, std::uint16_t> kLetters[] = {
      {'a', 0},  {'s', 1},  {'d', 2},  {'f', 3},  {'h', 4},  {'g', 5},  {'z', 6},
      {'x', 7},  {'c', 8},  {'v', 9},  {'b', 11}, {'q', 12}, {'w', 13}, {'e', 14},
      {'r', 15}, {'y', 16}, {'t', 17}, {'o', 31}, {'u', 32}, {'i', 34}, {'p', 35},
      {'l', 37}, {'j', 38}, {'k', 40}, {'n', 45}, {'m', 46}};
  for (auto [letter, code] : kLetters) {
    table[letter] = {code, false};
    table[static_cast<char>(letter - 'a' + 'A')] = {code, true};
  }
  struct Pair {
    char plain;
    char shifted;
    std::uint16_t code;
  };
  constexpr Pair kPairs[] = {{'1', '!', 18},  {'2', '@', 19}, {'3', '#', 20},  {'4', '$', 21},
                             {'5', '%', 23},  {'6', '^', 22}, {'7', '&', 26},  {'8', '*', 28},
                             {'9', '(', 25},  {'0', ')', 29}, {'-', '_', 27},  {'=', '+', 24},
                             {'[', '{', 33},  {']', '}', 30}, {'\\', '|', 42}, {';', ':', 41},
                             {'\'', '"', 39}, {',', '<', 43}, {'.', '>', 47},  {'/', '?', 44},
                             {'`', '~', 50}};
  for (const Pair& pair : kPairs) {
    table[pair.plain] = {pair.code, false};
    table[pair.shifted] = {pair.code, true};
  }
  table[' '] = {49, false};
  return table;
}

const AsciiTable& asciiTable() {
  static const AsciiTable table = buildAscii();
  return table;
}

using KeysymTable = std::map<std::uint16_t, std::vector<std::uint32_t>>;

KeysymTable buildKeysyms() {
  using namespace Keysym;
  KeysymTable table = {
      {36, {returnKey}},
      {48, {tab}},
      {51, {backSpace}},
      {53, {escape}},
      // Modifiers: command is the desktop's Control, option its Alt.
      {55, {controlL}},
      {54, {controlR, controlL}},
      {59, {controlL}},
      {62, {controlR, controlL}},
      {56, {shiftL}},
      {60, {shiftR, shiftL}},
      {58, {altL}},
      {61, {altR, altL}},
      {57, {capsLock}},
      // Function keys F1 to F20.
      {122, {function(1)}},
      {120, {function(2)}},
      {99, {function(3)}},
      {118, {function(4)}},
      {96, {function(5)}},
      {97, {function(6)}},
      {98, {function(7)}},
      {100, {function(8)}},
      {101, {function(9)}},
      {109, {function(10)}},
      {103, {function(11)}},
      {111, {function(12)}},
      {105, {function(13)}},
      {107, {function(14)}},
      {113, {function(15)}},
      {106, {function(16)}},
      {64, {function(17)}},
      {79, {function(18)}},
      {80, {function(19)}},
      {90, {function(20)}},
      // Navigation. The Mac's help key sits where PC keyboards have Insert.
      {114, {insert, help}},
      {115, {home}},
      {116, {pageUp}},
      {117, {deleteKey}},
      {119, {end}},
      {121, {pageDown}},
      {123, {left}},
      {124, {right}},
      {125, {down}},
      {126, {up}},
      {110, {menu}},
      // Numeric keypad.
      {65, {keypadDecimal}},
      {67, {keypadMultiply}},
      {69, {keypadAdd}},
      {71, {clear}},
      {75, {keypadDivide}},
      {76, {keypadEnter}},
      {78, {keypadSubtract}},
      {81, {keypadEqual}},
      {82, {keypad(0)}},
      {83, {keypad(1)}},
      {84, {keypad(2)}},
      {85, {keypad(3)}},
      {86, {keypad(4)}},
      {87, {keypad(5)}},
      {88, {keypad(6)}},
      {89, {keypad(7)}},
      {91, {keypad(8)}},
      {92, {keypad(9)}},
      {95, {keypadSeparator}},
      // Sound keys, the ISO keyboard's extra key and the JIS input-mode keys.
      {72, {audioRaiseVolume}},
      {73, {audioLowerVolume}},
      {74, {audioMute}},
      {10, {section}},
      {102, {eisuToggle}},
      {104, {hiraganaKatakana}},
  };
  // A character key stands for the character it types without Shift, which is its own keysym.
  for (const auto& [character, key] : asciiTable()) {
    if (!key.shift) table[key.code] = {static_cast<std::uint32_t>(character)};
  }
  return table;
}

}  // namespace

std::optional<std::uint32_t> modifierFlag(std::uint16_t code) {
  static const std::map<std::uint16_t, std::uint32_t> kTable = {
      {55, ModifierFlags::command}, {54, ModifierFlags::command}, {56, ModifierFlags::shift},
      {60, ModifierFlags::shift},   {58, ModifierFlags::option},  {61, ModifierFlags::option},
      {59, ModifierFlags::control}, {62, ModifierFlags::control}, {63, ModifierFlags::function}};
  auto found = kTable.find(code);
  if (found == kTable.end()) return std::nullopt;
  return found->second;
}

std::optional<AsciiKey> ascii(char character) {
  auto found = asciiTable().find(character);
  if (found == asciiTable().end()) return std::nullopt;
  return found->second;
}

std::span<const std::uint32_t> keysyms(std::uint16_t code) {
  static const KeysymTable table = buildKeysyms();
  auto found = table.find(code);
  if (found == table.end()) return {};
  return found->second;
}

}  // namespace orva::MacKey
