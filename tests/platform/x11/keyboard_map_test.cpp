#include "platform/x11/keyboard_map.h"

#include <gmock/gmock.h>

namespace orva::x11 {
namespace {

constexpr std::uint32_t kNone = KeyboardMap::kNoSymbol;

// Keycodes 8 to 13, four keysyms each: two levels of two groups.
KeyboardMap smallMap() {
  return KeyboardMap(8, 4,
                     {
                         'a',   'A',   0x6c4,  0x6e4,  // 8: a, and Cyrillic in the second group
                         '1',   '!',   kNone,  kNone,  // 9
                         kNone, kNone, kNone,  kNone,  // 10: unused
                         'e',   'E',   0x20ac, kNone,  // 11: the euro sign on a third level
                         '!',   kNone, kNone,  kNone,  // 12: another key giving "!" plainly
                         kNone, kNone, kNone,  kNone,  // 13: unused
                     });
}

TEST(KeyboardMapTest, FindsTheLowestLevelFirstThenTheLowestKeycode) {
  const KeyboardMap map = smallMap();
  EXPECT_EQ(map.find('a'), (KeyPosition{8, 0}));
  EXPECT_EQ(map.find('A'), (KeyPosition{8, 1}));
  EXPECT_EQ(map.find('!'), (KeyPosition{12, 0}));
  EXPECT_EQ(map.find(0x20ac), (KeyPosition{11, 2}));
  EXPECT_EQ(map.find(0x6c4), (KeyPosition{8, 2}));
  EXPECT_FALSE(map.find('z'));
  EXPECT_FALSE(map.find(kNone)) << "an empty slot is no key for anything";
}

TEST(KeyboardMapTest, NeverChoosesTheKeyLentForTyping) {
  const KeyboardMap map = smallMap();
  EXPECT_EQ(map.find('!', 12), (KeyPosition{9, 1}));
  EXPECT_FALSE(map.find('a', 8));
}

TEST(KeyboardMapTest, OffersTheHighestKeyThatGivesNothing) {
  EXPECT_EQ(smallMap().unusedKeycode(), 13);
  const KeyboardMap full(8, 1, {'a', 'b'});
  EXPECT_FALSE(full.unusedKeycode());
  EXPECT_FALSE(KeyboardMap().unusedKeycode());
  EXPECT_FALSE(KeyboardMap().find('a'));
}

TEST(KeyboardMapTest, StopsAtTheLastKeycode) {
  // A server claiming more rows than keycodes exist: rows past 255 are not keys.
  std::vector<std::uint32_t> keysyms(300, 'q');
  keysyms[255 - 8] = kNone;
  const KeyboardMap map(8, 1, keysyms);
  EXPECT_EQ(map.unusedKeycode(), 255);
  EXPECT_EQ(map.find('q'), (KeyPosition{8, 0}));
}

}  // namespace
}  // namespace orva::x11
