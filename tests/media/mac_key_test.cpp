/*
 * Checks three lookups on Mac virtual key codes: code to modifier flag, ASCII character to code
 * plus shift, and code to X11 keysyms. Fixed pairs pin single entries, while loops over the
 * printable range catch gaps. One test chains the last two lookups, so the tables must agree with
 * each other.
 */
#include "media/mac_key.h"

#include <gmock/gmock.h>

#include "protocol/message_enums.h"

namespace orva {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(MacKeyTest, KnowsTheNineModifierKeys) {
  const std::pair<std::uint16_t, std::uint32_t> modifiers[] = {
      {55, ModifierFlags::command}, {54, ModifierFlags::command}, {56, ModifierFlags::shift},
      {60, ModifierFlags::shift},   {58, ModifierFlags::option},  {61, ModifierFlags::option},
      {59, ModifierFlags::control}, {62, ModifierFlags::control}, {63, ModifierFlags::function}};
  for (auto [code, flag] : modifiers) EXPECT_EQ(MacKey::modifierFlag(code), flag) << code;
  // Code 57 has a keysym, Caps Lock, yet gives no modifier flag.
  for (std::uint16_t code : {0, 36, 57, 123, 127}) {
    EXPECT_FALSE(MacKey::modifierFlag(code)) << code;
  }
}

TEST(MacKeyTest, TypesEveryPrintableAsciiCharacterOnTheUSKeyboard) {
  // The loop can end even where char is signed: after '~' (126) the counter reaches 127, which
  // still fits.
  for (char character = ' '; character <= '~'; ++character) {
    EXPECT_TRUE(MacKey::ascii(character)) << character;
  }
  // Code 0 is a real key, so a missing character must show as an empty result, not as code 0.
  EXPECT_EQ(MacKey::ascii('a'), (MacKey::AsciiKey{0, false}));
  EXPECT_EQ(MacKey::ascii('A'), (MacKey::AsciiKey{0, true}));
  EXPECT_EQ(MacKey::ascii('m'), (MacKey::AsciiKey{46, false}));
  EXPECT_EQ(MacKey::ascii('^'), (MacKey::AsciiKey{22, true}));
  EXPECT_EQ(MacKey::ascii('5'), (MacKey::AsciiKey{23, false}));
  EXPECT_EQ(MacKey::ascii('"'), (MacKey::AsciiKey{39, true}));
  EXPECT_EQ(MacKey::ascii('~'), (MacKey::AsciiKey{50, true}));
  EXPECT_EQ(MacKey::ascii(' '), (MacKey::AsciiKey{49, false}));
  EXPECT_FALSE(MacKey::ascii('\n'));
  EXPECT_FALSE(MacKey::ascii('\x7f'));
}

TEST(MacKeyTest, GivesTheKeysymsOfTheSameKeyOnTheDesktop) {
  // Order counts in these lists: right-hand modifiers give their own keysym first, then the left
  // one, as 54 gives Control_R before Control_L.
  const std::pair<std::uint16_t, std::vector<std::uint32_t>> keys[] = {
      {0, {'a'}},
      {8, {'c'}},
      {18, {'1'}},
      {42, {'\\'}},
      {50, {'`'}},
      {49, {' '}},
      {36, {0xff0d}},
      {51, {0xff08}},
      {117, {0xffff}},
      {53, {0xff1b}},
      {126, {0xff52}},
      {115, {0xff50}},
      {122, {0xffbe}},
      {111, {0xffc9}},
      {90, {0xffd1}},
      {82, {0xffb0}},
      {76, {0xff8d}},
      {114, {0xff63, 0xff6a}},
      // Command is the desktop's Control, option its Alt.
      {55, {0xffe3}},
      {54, {0xffe4, 0xffe3}},
      {59, {0xffe3}},
      {58, {0xffe9}},
      {61, {0xffea, 0xffe9}},
      {56, {0xffe1}},
      {60, {0xffe2, 0xffe1}},
      {57, {0xffe5}}};
  for (const auto& [code, keysyms] : keys) {
    const auto given = MacKey::keysyms(code);
    EXPECT_EQ(std::vector<std::uint32_t>(given.begin(), given.end()), keysyms) << code;
  }
}

TEST(MacKeyTest, EveryCharacterKeyStandsForItsUnshiftedCharacter) {
  for (char character = ' '; character <= '~'; ++character) {
    // Dereferencing needs an entry for each printable character; an empty result here would be
    // undefined behaviour.
    const auto key = *MacKey::ascii(character);
    // 'A' shares code 0 with 'a', whose keysym is 'a', so comparing shifted characters would fail.
    if (key.shift) continue;
    EXPECT_THAT(MacKey::keysyms(key.code), ElementsAre(std::uint32_t(character))) << character;
  }
}

TEST(MacKeyTest, TheFnKeyAndUnusedCodesHaveNoKeysym) {
  // Code 63 does carry a modifier flag, so a flag doesn't imply a keysym.
  EXPECT_THAT(MacKey::keysyms(63), IsEmpty());
  EXPECT_THAT(MacKey::keysyms(52), IsEmpty());
  EXPECT_THAT(MacKey::keysyms(200), IsEmpty());
}

}  // namespace
}  // namespace orva
