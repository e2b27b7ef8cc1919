#include "media/text_typing.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "fake_input_events.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using testing::ElementsAre;
using Fake = test::FakeInputEvents;

std::string keyLine(std::uint8_t keycode, bool down) {
  return fmt::format("key {} {}", keycode, down ? "down" : "up");
}
std::string letterDown(char letter) { return keyLine(Fake::keycodeOf(letter), true); }
std::string letterUp(char letter) { return keyLine(Fake::keycodeOf(letter), false); }

class TextTypingTest : public testing::Test {
 protected:
  TextTypingTest() { events->take(); }

  std::vector<std::string> typed(std::string_view text) {
    TextTyping(injector).type(text);
    return events->take();
  }

  std::shared_ptr<Fake> events = std::make_shared<Fake>();
  InputInjector injector{events, std::make_shared<test::ManualClock>()};
};

TEST_F(TextTypingTest, TypesCharactersOnTheirKeysWithShiftWhereNeeded) {
  EXPECT_THAT(
      typed("aB!"),
      ElementsAre(letterDown('a'), letterUp('a'), keyLine(Fake::kShiftL, true), letterDown('b'),
                  letterUp('b'), keyLine(Fake::kShiftL, false), keyLine(Fake::kShiftL, true),
                  letterDown('1'), letterUp('1'), keyLine(Fake::kShiftL, false), "finish typing"));
}

TEST_F(TextTypingTest, LendsTheSpareKeyToCharactersNoKeyGives) {
  EXPECT_THAT(typed("가é€😀"), ElementsAre("type 0x100ac00", "type 0xe9", "type 0x10020ac",
                                          "type 0x101f600", "finish typing"))
      << "the euro sign sits on AltGr, out of Shift's reach";
}

TEST_F(TextTypingTest, TypesEachCodePointOfACombinedCharacter) {
  // An "e" with a combining acute accent, and a family of three joined emoji.
  EXPECT_THAT(typed("e\u0301👨‍👩‍👧"),
              ElementsAre(letterDown('e'), letterUp('e'), "type 0x1000301", "type 0x101f468",
                          "type 0x100200d", "type 0x101f469", "type 0x100200d", "type 0x101f467",
                          "finish typing"));
}

TEST_F(TextTypingTest, LineBreaksAndTabsAreTheirKeysAndOtherControlsAreDropped) {
  const std::string returnDown = keyLine(Fake::kReturn, true);
  const std::string returnUp = keyLine(Fake::kReturn, false);
  EXPECT_THAT(typed(std::string("\r\n\n\t\x07\x7f", 6)),
              ElementsAre(returnDown, returnUp, returnDown, returnUp, keyLine(Fake::kTab, true),
                          keyLine(Fake::kTab, false), "finish typing"));
}

TEST_F(TextTypingTest, MalformedBytesBecomeReplacementCharacters) {
  // A lead byte without its continuation, and an encoded surrogate.
  EXPECT_THAT(
      typed("a\xC3x\xED\xA0\x80"),
      ElementsAre(letterDown('a'), letterUp('a'), "type 0x100fffd", letterDown('x'), letterUp('x'),
                  "type 0x100fffd", "type 0x100fffd", "type 0x100fffd", "finish typing"));
}

TEST_F(TextTypingTest, ThePhonesHeldModifiersDoNotTakePart) {
  injector.key(55, true, ModifierFlags{ModifierFlags::command}, false);
  events->take();
  EXPECT_THAT(typed("a"),
              ElementsAre(keyLine(Fake::kControlL, false), letterDown('a'), letterUp('a'),
                          "finish typing", keyLine(Fake::kControlL, true)));
  EXPECT_EQ(injector.heldModifiers(), ModifierFlags{ModifierFlags::command});
}

struct KeysymCase {
  char32_t character;
  std::optional<std::uint32_t> keysym;
};

TEST(TextTypingKeysymTest, LatinOneIsItselfAndTheRestIsUnicode) {
  const KeysymCase cases[] = {{U'a', 0x61},
                              {U'~', 0x7e},
                              {U'\u00a0', 0xa0},
                              {U'é', 0xe9},
                              {U'ÿ', 0xff},
                              {U'Ā', 0x1000100},
                              {U'가', 0x100ac00},
                              {U'😀', 0x101f600},
                              {U'\n', 0xff0d},
                              {U'\r', 0xff0d},
                              {U'\t', 0xff09},
                              {U'\x1b', std::nullopt},
                              {U'\x7f', std::nullopt},
                              {U'\u0085', std::nullopt}};
  for (const KeysymCase& c : cases) {
    EXPECT_EQ(TextTyping::keysymFor(c.character), c.keysym)
        << "U+" << std::hex << static_cast<std::uint32_t>(c.character);
  }
}

}  // namespace
}  // namespace orva
