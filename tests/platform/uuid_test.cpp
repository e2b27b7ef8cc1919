/*
 * Checks that random UUIDs carry the right marker bits and differ from each other, and that bytes
 * and text convert both ways, with lower case accepted on reading.
 */
#include "platform/uuid.h"

#include <gmock/gmock.h>

#include <string>
#include <unordered_set>

namespace orva {
namespace {

TEST(Uuid, RandomOnesAreVersion4WithTheRfcVariantAndDistinct) {
  std::unordered_set<Uuid> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto uuid = Uuid::random();
    // The high four bits of byte 6 hold the version. The top two bits of byte 8 hold the variant,
    // so that byte lies between 0x80 and 0xBF.
    ASSERT_EQ(uuid.bytes()[6] >> 4, 4) << uuid.text();
    ASSERT_EQ(uuid.bytes()[8] >> 6, 0b10) << uuid.text();
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, TextIsCanonicalUpperCaseAndReadsBack) {
  const Uuid uuid({0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x42, 0xd3, 0xa4, 0x56, 0x42, 0x66, 0x14,
                   0x17, 0x40, 0x00});
  EXPECT_EQ(uuid.text(), "123E4567-E89B-42D3-A456-426614174000");
  EXPECT_EQ(Uuid::parse(uuid.text()), uuid);
  EXPECT_EQ(Uuid::parse("123e4567-e89b-42d3-a456-426614174000"), uuid);
  EXPECT_EQ(Uuid().text(), "00000000-0000-0000-0000-000000000000");

  const auto random = Uuid::random();
  EXPECT_EQ(Uuid::parse(random.text()), random);
}

TEST(Uuid, ParseRefusesEverythingButTheCanonicalForm) {
  // Near misses: no hyphens, braces, a digit too few or too many, an underscore, a G, and a first
  // hyphen one place early.
  for (const char* text :
       {"", "123E4567E89B42D3A456426614174000", "{123E4567-E89B-42D3-A456-426614174000}",
        "123E4567-E89B-42D3-A456-42661417400", "123E4567-E89B-42D3-A456-4266141740000",
        "123E4567-E89B-42D3-A456_426614174000", "123E4567-E89B-42D3-A456-42661417400G",
        "123E456-7E89B-42D3-A456-426614174000"}) {
    EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace orva
