/*
 * Feeds a ConnectionGate with address strings and made-up times in seconds, then checks the
 * decision from admit() and what is left in open() and recent(). Time enters as the last argument
 * of admit(), so no test has to wait. The usual path is to admit ids, mark some as secured or
 * finish them, and try once more at the limit. Fixture tests start from a gate that is already
 * full, and a table at the end checks how an address is turned into the key that callers pass in.
 */
#include "protocol/connection_gate.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace orva {
namespace {

using Decision = ConnectionGate::Decision;

// Keeps the order of open(), so a comparison checks the order of admission as well as who is
// there.
std::vector<Uuid> idsOf(const ConnectionGate& gate) {
  std::vector<Uuid> ids;
  for (const auto& entry : gate.open()) ids.push_back(entry.id);
  return ids;
}

TEST(ConnectionGateDecision, EqualWhenSameCaseAndSameEvictedId) {
  const auto a = Uuid::random();
  EXPECT_EQ(Decision::admit(), Decision::admit(std::nullopt));
  EXPECT_EQ(Decision::admit(a), Decision::admit(a));
  EXPECT_NE(Decision::admit(a), Decision::admit(Uuid::random()));
  // An admission that evicts someone differs from one that evicts nobody. Comparing with a plain
  // admit() further down therefore also proves that no open connection was pushed out.
  EXPECT_NE(Decision::admit(a), Decision::admit());
  EXPECT_NE(Decision::refuse(), Decision::admit());
  EXPECT_FALSE(Decision::refuse().evict().has_value());
}

TEST(ConnectionGateOutside, TheThirteenthAttemptInAMinuteIsRefusedUntilTheOldestIsSixtySecondsOld) {
  ConnectionGate gate(ConnectionGate::kOutsideLimits);
  // Twelve short connections, one per second, never more than one open.
  for (int second = 0; second < 12; ++second) {
    const auto id = Uuid::random();
    ASSERT_EQ(gate.admit(id, "198.51.100.7", second), Decision::admit()) << second;
    // Finishing at once leaves no connection open but keeps its time in the record, so the
    // refusals below can come from the per-minute limit alone.
    gate.finish(id);
  }
  ASSERT_TRUE(gate.open().empty());

  EXPECT_EQ(gate.admit(Uuid::random(), "198.51.100.7", 30), Decision::refuse());
  EXPECT_EQ(gate.admit(Uuid::random(), "198.51.100.7", 59.999), Decision::refuse());
  // A refused attempt counts against nothing.
  EXPECT_EQ(gate.recent().at("198.51.100.7").size(), 12u);
  // Another source is not held back by this one.
  EXPECT_EQ(gate.admit(Uuid::random(), "198.51.100.8", 30), Decision::admit());

  // The admission at 0 s is exactly 60 s old now, and no longer counts.
  EXPECT_EQ(gate.admit(Uuid::random(), "198.51.100.7", 60), Decision::admit());
  // The time 0 is gone, but 1 to 11 and the new 60 make twelve again. The next place comes free at
  // 61 s, when the admission at 1 s is 60 s old.
  EXPECT_EQ(gate.admit(Uuid::random(), "198.51.100.7", 60.5), Decision::refuse());
  EXPECT_EQ(gate.recent().at("198.51.100.7"),
            (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 60}));
}

TEST(ConnectionGateOutside, AThirdSimultaneousConnectionFromOneKeyIsRefusedSecuredOrNot) {
  ConnectionGate gate(ConnectionGate::kOutsideLimits);
  const auto first = Uuid::random();
  const auto second = Uuid::random();
  ASSERT_EQ(gate.admit(first, "2001:db8:0:2::/64", 0), Decision::admit());
  ASSERT_EQ(gate.admit(second, "2001:db8:0:2::/64", 1), Decision::admit());

  EXPECT_EQ(gate.admit(Uuid::random(), "2001:db8:0:2::/64", 2), Decision::refuse());
  // Being secured protects a connection from eviction but still takes up one of the two places of
  // its key.
  gate.secured(first);
  gate.secured(second);
  EXPECT_EQ(gate.admit(Uuid::random(), "2001:db8:0:2::/64", 3), Decision::refuse());
  EXPECT_EQ(gate.recent().at("2001:db8:0:2::/64").size(), 2u);

  // Finishing frees the place at once, with no need for the earlier times to run out.
  gate.finish(first);
  EXPECT_EQ(gate.admit(Uuid::random(), "2001:db8:0:2::/64", 4), Decision::admit());
}

class FullOutsideGate : public testing::Test {
 protected:
  // Each connection has its own address, so neither the per-key nor the per-minute limit is near
  // and only the total of eight is reached. The connection ids[i] is admitted at i seconds, which
  // makes ids[0] the oldest.
  void SetUp() override {
    for (int i = 0; i < 8; ++i) {
      ids.push_back(Uuid::random());
      ASSERT_EQ(gate.admit(ids.back(), "203.0.113." + std::to_string(i), i), Decision::admit());
    }
  }

  ConnectionGate gate{ConnectionGate::kOutsideLimits};
  std::vector<Uuid> ids;
};

TEST_F(FullOutsideGate, ANewConnectionEvictsTheOldestUnsecuredOne) {
  // With the two oldest secured, the eviction has to pass over them and take ids[2], admitted at 2
  // s.
  gate.secured(ids[0]);
  gate.secured(ids[1]);
  const auto newcomer = Uuid::random();

  EXPECT_EQ(gate.admit(newcomer, "192.0.2.1", 10), Decision::admit(ids[2]));
  // The evicted id has already left open() without a call to finish(), and the newcomer stands
  // last.
  EXPECT_THAT(idsOf(gate), testing::ElementsAre(ids[0], ids[1], ids[3], ids[4], ids[5], ids[6],
                                                ids[7], newcomer));
}

TEST_F(FullOutsideGate, WhenAllAreSecuredANewConnectionIsRefusedAndNothingIsRecorded) {
  for (const auto& id : ids) gate.secured(id);
  const auto before = gate.open();

  EXPECT_EQ(gate.admit(Uuid::random(), "192.0.2.1", 10), Decision::refuse());
  EXPECT_EQ(gate.open(), before);
  // The key must be absent altogether, not present with an empty list of times.
  EXPECT_FALSE(gate.recent().contains("192.0.2.1"));
}

TEST_F(FullOutsideGate, ARefusedAttemptStillStoresThePrunedRecord) {
  for (const auto& id : ids) gate.secured(id);
  // Makes sure there were eight records to begin with, so the empty result below is the work of
  // pruning. It also shows that an attempt from one key prunes the records of the others.
  ASSERT_EQ(gate.recent().size(), 8u);

  EXPECT_EQ(gate.admit(Uuid::random(), "192.0.2.1", 67.5), Decision::refuse());
  // Admitted at 0..7 s: at 67.5 s only those of 7.5 s and later remain, none of them.
  EXPECT_TRUE(gate.recent().empty());
}

TEST_F(FullOutsideGate, FinishingAnEvictedOrUnknownIdChangesNothing) {
  const auto decision = gate.admit(Uuid::random(), "192.0.2.1", 10);
  ASSERT_EQ(decision, Decision::admit(ids[0]));
  const auto before = gate.open();
  const auto recentBefore = gate.recent();

  // The owner of an evicted connection may still report its end later. That late call must not
  // remove anyone else or touch the recorded times.
  gate.finish(ids[0]);
  gate.finish(Uuid::random());
  gate.secured(Uuid::random());
  EXPECT_EQ(gate.open(), before);
  EXPECT_EQ(gate.recent(), recentBefore);
}

TEST(ConnectionGateLocal, PerKeyAndPerMinuteNeverRefuseAndTheThirtyThirdEvictsTheOldestUnsecured) {
  ConnectionGate gate(ConnectionGate::kLocalNetworkLimits);
  std::vector<Uuid> ids;
  for (int i = 0; i < 32; ++i) {
    ids.push_back(Uuid::random());
    // Every admission has the same time, 0, so the order of admission has to decide which
    // connection is the oldest.
    ASSERT_EQ(gate.admit(ids.back(), "192.168.1.20", 0), Decision::admit()) << i;
  }
  gate.secured(ids[0]);

  EXPECT_EQ(gate.admit(Uuid::random(), "192.168.1.20", 0), Decision::admit(ids[1]));
  EXPECT_EQ(gate.open().size(), 32u);
}

TEST(ConnectionGateLocal, AFloodOfAttemptsFromOneKeyLeavesNoRecordBehind) {
  // Unlimited per minute: the times would never refuse anything, so none are kept, however many
  // connections one key makes within the minute.
  ConnectionGate gate(ConnectionGate::kLocalNetworkLimits);
  // Odd attempts stay open, so the 32 places are full after i = 63. Attempt 64 is the first to
  // evict, and its own finish() leaves 31 open until 65 fills the gap. The last index, 4999, is
  // odd, which is why 32 remain at the end.
  for (int i = 0; i < 5000; ++i) {
    const auto id = Uuid::random();
    // Asks just for admission, since from i = 64 on some decisions carry an evicted id and would
    // not equal a plain admit().
    ASSERT_TRUE(gate.admit(id, "fe80::1%en0", i * 0.001).admitted()) << i;
    if (i % 2 == 0) gate.finish(id);
  }
  EXPECT_TRUE(gate.recent().empty());
  EXPECT_EQ(gate.open().size(), 32u);
}

TEST(ConnectionGateLimits, ATotalOfZeroRefusesEverything) {
  ConnectionGate gate({.perAddress = 2, .perMinute = 12, .total = 0});
  // The gate is full while nobody is open, so there is no one to evict and the newcomer must be
  // refused.
  EXPECT_EQ(gate.admit(Uuid::random(), "192.0.2.1", 0), Decision::refuse());
  EXPECT_TRUE(gate.recent().empty());
}

// One row of the table: the address given, the key expected, and a name that becomes part of the
// test's name. GoogleTest wants such names unique and made of letters and digits.
struct LimitKeyCase {
  const char* name;
  const char* address;
  const char* key;
};

class ConnectionGateLimitKey : public testing::TestWithParam<LimitKeyCase> {};

TEST_P(ConnectionGateLimitKey, Is) {
  EXPECT_EQ(ConnectionGate::limitKey(GetParam().address), GetParam().key);
}

// Link-local addresses run from fe80 to febf and stay whole, zone included. So febf::1 is
// unchanged, while fec0::1 is cut to its first four groups, written out as fec0:0:0:0::/64. Other
// IPv6 addresses lose their zone, and two hosts of one /64 network share a key. Text that is not
// an IP address passes through as it is.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectionGateLimitKey,
    testing::Values(LimitKeyCase{"IPv4Unchanged", "192.168.1.20", "192.168.1.20"},
                    LimitKeyCase{"IPv4MappedBecomesDotted", "::ffff:192.168.1.20", "192.168.1.20"},
                    LimitKeyCase{"IPv6HostInItsNetwork", "2001:db8:0:2::1", "2001:db8:0:2::/64"},
                    LimitKeyCase{"OtherIPv6HostOfTheSameNetwork", "2001:db8:0:2:ffff::9",
                                 "2001:db8:0:2::/64"},
                    LimitKeyCase{"LeadingZerosAndUpperCaseGo",
                                 "2001:0DB8:0000:0002:aaaa:bbbb:cccc:dddd", "2001:db8:0:2::/64"},
                    LimitKeyCase{"GlobalIPv6WithZone", "2001:db8:0:2::1%en0", "2001:db8:0:2::/64"},
                    LimitKeyCase{"UniqueLocal", "fd12:3456:789a:1::5", "fd12:3456:789a:1::/64"},
                    LimitKeyCase{"LinkLocalWithZoneUnchanged", "fe80::1%en0", "fe80::1%en0"},
                    LimitKeyCase{"LinkLocalTopOfRangeUnchanged", "febf::1", "febf::1"},
                    LimitKeyCase{"JustPastLinkLocalIsANetwork", "fec0::1", "fec0:0:0:0::/64"},
                    LimitKeyCase{"HostNameUnchanged", "phone.local", "phone.local"},
                    LimitKeyCase{"EmptyUnchanged", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
