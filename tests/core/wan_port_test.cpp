#include "core/wan_port.h"

#include <gtest/gtest.h>

#include <vector>

namespace orva {
namespace {

// Hands out the given values in turn, then fails the test if asked for more.
std::function<std::uint16_t()> sequence(std::vector<std::uint16_t> values) {
  auto next = std::make_shared<std::size_t>(0);
  return [values = std::move(values), next]() -> std::uint16_t {
    if (*next >= values.size()) {
      ADD_FAILURE() << "drew more than the " << values.size() << " values given";
      return 1;
    }
    return values[(*next)++];
  };
}

TEST(WanPort, MapsSixteenBitsOntoTheRangeEnds) {
  EXPECT_EQ(WanPort::pick({}, sequence({1})), 20000);
  EXPECT_EQ(WanPort::pick({}, sequence({0xFFFF})), 60000);
}

TEST(WanPort, DrawsAgainWhereTheMappingWouldBeBiased) {
  // 0 * 40001 leaves 0 in the low half, below 65536 mod 40001 = 25535.
  EXPECT_EQ(WanPort::pick({}, sequence({0, 1})), 20000);
}

TEST(WanPort, NeverGivesTheLocalDefaultOrAnAvoidedPort) {
  // Bits that draw 47800 and 20000 (found by scanning the mapping).
  std::uint16_t to47800 = 0;
  for (std::uint32_t r = 0; r <= 0xFFFF; ++r) {
    const std::uint32_t product = r * 40001u;
    if ((product & 0xFFFF) >= 25535 && (product >> 16) + 20000 == 47800) {
      to47800 = static_cast<std::uint16_t>(r);
      break;
    }
  }
  ASSERT_NE(to47800, 0);
  EXPECT_EQ(WanPort::pick({}, sequence({to47800, 0xFFFF})), 60000);
  EXPECT_EQ(WanPort::pick({20000}, sequence({1, 0xFFFF})), 60000);
}

TEST(WanPort, TheSystemSourceStaysInRange) {
  for (int draw = 0; draw < 1000; ++draw) {
    const std::uint16_t port = WanPort::pick({}, WanPort::systemRandom16);
    EXPECT_GE(port, 20000);
    EXPECT_LE(port, 60000);
    EXPECT_NE(port, 47800);
  }
}

}  // namespace
}  // namespace orva
