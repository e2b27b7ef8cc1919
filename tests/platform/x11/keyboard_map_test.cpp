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

struct GroupCase {
  std::uint32_t keysym;
  int group;
  std::optional<KeyPosition> expected;
};

TEST(KeyboardMapTest, TypesOnlyWhatTheActiveGroupGives) {
  const GroupCase cases[] = {
      // Second group active: the a key gives Cyrillic, so "a" is out of reach of Shift.
      {'a', 1, KeyPosition{8, 2}},
      {'A', 1, KeyPosition{8, 2}},
      {0x6c4, 1, KeyPosition{8, 0}},
      {0x6e4, 1, KeyPosition{8, 1}},
      // Keys of one group give it in every group.
      {'1', 1, KeyPosition{9, 0}},
      {'!', 1, KeyPosition{12, 0}},
      {'E', 1, KeyPosition{11, 2}},
      // Where a third group sits in the core map is unknown for keys of several groups.
      {0x6c4, 2, KeyPosition{8, 2}},
      {'1', 2, KeyPosition{9, 0}},
  };
  const KeyboardMap map = smallMap();
  for (const GroupCase& c : cases) {
    EXPECT_EQ(map.find(c.keysym, c.group), c.expected)
        << std::hex << c.keysym << " in group " << c.group;
  }
}

TEST(KeyboardMapTest, NeverChoosesTheKeysLentForTyping) {
  const KeyboardMap map = smallMap();
  const std::uint8_t lent[] = {12};
  EXPECT_EQ(map.find('!', 0, lent), (KeyPosition{9, 1}));
  const std::uint8_t alsoA[] = {10, 8};
  EXPECT_FALSE(map.find('a', 0, alsoA));
}

TEST(KeyboardMapTest, OffersTheHighestKeysThatGiveNothing) {
  EXPECT_THAT(smallMap().unusedKeycodes(5), testing::ElementsAre(13, 10));
  EXPECT_THAT(smallMap().unusedKeycodes(1), testing::ElementsAre(13));
  const KeyboardMap full(8, 1, {'a', 'b'});
  EXPECT_THAT(full.unusedKeycodes(5), testing::IsEmpty());
  EXPECT_THAT(KeyboardMap().unusedKeycodes(5), testing::IsEmpty());
  EXPECT_FALSE(KeyboardMap().find('a'));
}

TEST(KeyboardMapTest, StopsAtTheLastKeycode) {
  // A server claiming more rows than keycodes exist: rows past 255 are not keys.
  std::vector<std::uint32_t> keysyms(300, 'q');
  keysyms[255 - 8] = kNone;
  const KeyboardMap map(8, 1, keysyms);
  EXPECT_THAT(map.unusedKeycodes(1), testing::ElementsAre(255));
  EXPECT_EQ(map.find('q'), (KeyPosition{8, 0}));
}

}  // namespace
}  // namespace orva::x11
