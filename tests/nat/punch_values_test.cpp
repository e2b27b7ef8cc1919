#include <gmock/gmock.h>

#include <chrono>

#include "nat/punch_policy.h"
#include "platform/crypto/constant_time.h"
#include "values/punch_values.h"

namespace orva {
namespace {

using Endpoints = std::vector<RemoteEndpoint>;

struct UsableCase {
  const char* name;
  Endpoints offered;
  Endpoints kept;
};

class PunchPolicyUsable : public testing::TestWithParam<UsableCase> {};

TEST_P(PunchPolicyUsable, KeepsPublicIPv4EndpointsOnceAtMostFour) {
  EXPECT_EQ(PunchPolicy::usable(GetParam().offered), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PunchPolicyUsable,
    testing::Values(
        UsableCase{"Empty", {}, {}},
        UsableCase{"FivePublicWithOneDuplicateGiveFour",
                   {{"1.1.1.1", 1}, {"2.2.2.2", 2}, {"1.1.1.1", 1}, {"3.3.3.3", 3}, {"4.4.4.4", 4}},
                   {{"1.1.1.1", 1}, {"2.2.2.2", 2}, {"3.3.3.3", 3}, {"4.4.4.4", 4}}},
        UsableCase{"SixGiveTheFirstFourInOrder",
                   {{"6.6.6.6", 6},
                    {"5.5.5.5", 5},
                    {"4.4.4.4", 4},
                    {"3.3.3.3", 3},
                    {"2.2.2.2", 2},
                    {"1.1.1.1", 1}},
                   {{"6.6.6.6", 6}, {"5.5.5.5", 5}, {"4.4.4.4", 4}, {"3.3.3.3", 3}}},
        // Dropped ones do not count towards the four.
        UsableCase{"UnusableOnesFallOut",
                   {{"10.0.0.1", 1},
                    {"192.168.1.2", 1},
                    {"172.16.0.1", 1},
                    {"172.31.255.1", 1},
                    {"169.254.1.1", 1},
                    {"127.0.0.1", 1},
                    {"100.64.0.1", 1},
                    {"100.127.255.1", 1},
                    {"8.8.8.8", 0},
                    {"2001:db8::1", 443},
                    {"::ffff:8.8.8.8", 443},
                    {"stun.example.com", 3478},
                    {"0.1.2.3", 1},
                    {"224.0.0.1", 1},
                    {"", 1},
                    {"9.9.9.9", 9}},
                   {{"9.9.9.9", 9}}},
        UsableCase{"NeighboursOfPrivateRangesArePublic",
                   {{"172.32.0.1", 1}, {"100.128.0.1", 1}, {"11.0.0.1", 1}},
                   {{"172.32.0.1", 1}, {"100.128.0.1", 1}, {"11.0.0.1", 1}}},
        UsableCase{"OneAddressWithTwoPortsKeepsBoth",
                   {{"203.0.113.7", 50000}, {"203.0.113.7", 50001}, {"203.0.113.7", 50000}},
                   {{"203.0.113.7", 50000}, {"203.0.113.7", 50001}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The door compares the phone's first eight bytes with the marker in constant time.
TEST(PunchPolicySessionMagic, IsExactlyTheMarkerAndItsLineFeed) {
  const ByteView magic(PunchPolicy::sessionMagic);
  EXPECT_EQ(textOf(magic), "sgax-q5\n");
  EXPECT_TRUE(ConstantTime::equal(viewOf("sgax-q5\n"), magic));
  EXPECT_FALSE(ConstantTime::equal(magic.first(7), magic));
  EXPECT_FALSE(ConstantTime::equal(viewOf("sgax-q5"), magic));
  EXPECT_FALSE(ConstantTime::equal(viewOf("orva-s1\n"), magic));
}

TEST(PunchCheckEquality, ChecksDifferingOnlyInTheirTimeAreNotEqual) {
  const PunchCheck check{true, 120, MappingKind::stable, MappingKind::changes, Date{}};
  auto later = check;
  later.at += std::chrono::milliseconds(1);
  EXPECT_EQ(check, PunchCheck(check));
  EXPECT_NE(check, later);
}

struct WireCase {
  std::uint8_t raw;
  PunchReport::Outcome outcome;
  ProbeFailure failure;
};

class PunchWireBytes : public testing::TestWithParam<WireCase> {};

// A newer phone's values read as the unknown ones, never as an error.
TEST_P(PunchWireBytes, UnknownValuesReadAsUnknownAndNone) {
  EXPECT_EQ(PunchReport::outcomeFromWire(GetParam().raw), GetParam().outcome);
  EXPECT_EQ(probeFailureFromWire(GetParam().raw), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PunchWireBytes,
    testing::Values(WireCase{4, PunchReport::Outcome::notReached, ProbeFailure::noAnswer},
                    WireCase{5, PunchReport::Outcome::unknown, ProbeFailure::wrongPort},
                    WireCase{6, PunchReport::Outcome::unknown, ProbeFailure::none},
                    WireCase{255, PunchReport::Outcome::unknown, ProbeFailure::none}));

}  // namespace
}  // namespace orva
