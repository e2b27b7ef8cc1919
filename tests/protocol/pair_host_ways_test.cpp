/*
 * Checks which ways to a host go into a pairing link, and in what order. PairHostWays::ways turns
 * interface addresses, the primary interface, the LAN port and the router's endpoint into a list:
 * a public router way first, then at most two private IPv4 ones. The tables further down check
 * rules on raw address bytes, and the last one which stored installation a new grant replaces. The
 * functions get plain values and the tests share no changing state, so they can run in any order.
 */
#include "protocol/pair_host_ways.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "protocol/pair_grant.h"
#include "protocol/pair_ways.h"
#include "values/ipv4_class.h"

namespace orva {
namespace {

using Way = PairLink::Way;
using WayKind = PairLink::WayKind;
using Address = PairHostWays::Address;

// The expected form of a local way. Its port is the 47800 that the tests pass to ways(), so the
// two have to change together.
Way local(std::vector<std::uint8_t> address) {
  return {.kind = WayKind::sameNetwork, .address = std::move(address), .port = 47800};
}

// The addresses of a host with several networks, in the order the system lists them.
const std::vector<Address> kMixed{{"10.0.0.2", "en1"},    {"192.168.1.5", "en0"},
                                  {"192.168.1.5", "en0"}, {"172.20.1.1", "en2"},
                                  {"169.254.3.4", "en0"}, {"100.64.1.1", "en0"}};

TEST(PairHostWaysLocal, PutsThePrimaryInterfaceFirstAndOffersAtMostTwoDistinctAddresses) {
  EXPECT_EQ(PairHostWays::ways(kMixed, "en0", 47800, std::nullopt),
            (std::vector<Way>{local({192, 168, 1, 5}), local({10, 0, 0, 2})}));
  EXPECT_EQ(PairHostWays::ways(kMixed, std::nullopt, 47800, std::nullopt),
            (std::vector<Way>{local({10, 0, 0, 2}), local({192, 168, 1, 5})}));
  // A primary interface without candidates leaves the order as given.
  EXPECT_EQ(PairHostWays::ways(kMixed, "wlan0", 47800, std::nullopt),
            (std::vector<Way>{local({10, 0, 0, 2}), local({192, 168, 1, 5})}));
}

TEST(PairHostWaysLocal, KeepsOnlyPrivateAddressesAPhoneCanReach) {
  // Six of the eight fall out: loopback, link-local, public, provider-shared, IPv6 and text that
  // is no address. The link-local one shows that the class alone does not decide, since ipv4Class
  // counts 169.254 as a private address. The two that remain keep their given order.
  const std::vector<Address> addresses{{"127.0.0.1", "en0"},     {"169.254.9.9", "eth0"},
                                       {"203.0.113.4", "eth0"},  {"100.64.2.2", "wlan0"},
                                       {"fd00::1", "en0"},       {"not-an-address", "en0"},
                                       {"172.16.4.4", "wlp2s0"}, {"10.0.0.9", "enp3s0"}};
  EXPECT_EQ(PairHostWays::ways(addresses, std::nullopt, 47800, std::nullopt),
            (std::vector<Way>{local({172, 16, 4, 4}), local({10, 0, 0, 9})}));
}

// Which interfaces are the local network is settled where they are read; a bridge that holds the
// wired card is as good as the card, and first when the primary route leaves by it.
TEST(PairHostWaysLocal, OfferWhateverInterfaceTheyAreGiven) {
  const std::vector<Address> addresses{{"10.0.0.2", "wlp2s0"}, {"192.168.1.5", "br0"}};
  EXPECT_EQ(PairHostWays::ways(addresses, "br0", 47800, std::nullopt),
            (std::vector<Way>{local({192, 168, 1, 5}), local({10, 0, 0, 2})}));
}

// A port of zero is treated like a missing one: no local way is offered, however good the
// addresses are.
TEST(PairHostWaysLocal, NeedALanPort) {
  EXPECT_TRUE(PairHostWays::ways(kMixed, "en0", std::nullopt, std::nullopt).empty());
  EXPECT_TRUE(PairHostWays::ways(kMixed, "en0", 0, std::nullopt).empty());
}

// The bytes expected in the router's way, or nullopt when the endpoint must add nothing to the
// list.
struct RouterCase {
  const char* name;
  RemoteEndpoint endpoint;
  std::optional<std::vector<std::uint8_t>> offered;
};

class PairHostWaysRouter : public testing::TestWithParam<RouterCase> {};

// Both local ways are expected in each case. So the router's way does not count towards the limit
// of two, and a refused endpoint leaves the local ways as they were.
TEST_P(PairHostWaysRouter, IsOfferedFirstOnlyWhenPublicWithAPort) {
  const auto& c = GetParam();
  std::vector<Way> expected;
  if (c.offered) {
    // The port is the endpoint's own, 40000 in the offered cases, and not the LAN port.
    expected.push_back(
        {.kind = WayKind::routerPublic, .address = *c.offered, .port = c.endpoint.port});
  }
  expected.push_back(local({192, 168, 1, 5}));
  expected.push_back(local({10, 0, 0, 2}));
  EXPECT_EQ(PairHostWays::ways(kMixed, "en0", 47800, c.endpoint), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PairHostWaysRouter,
    testing::Values(
        RouterCase{"PublicIPv4", {"203.0.113.9", 40000}, std::vector<std::uint8_t>{203, 0, 113, 9}},
        RouterCase{"MappedIPv4IsSentAsFourBytes",
                   {"::ffff:203.0.113.9", 40000},
                   std::vector<std::uint8_t>{203, 0, 113, 9}},
        RouterCase{
            "GlobalIPv6",
            {"2001:db8::5", 40000},
            std::vector<std::uint8_t>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}},
        RouterCase{"PortZero", {"203.0.113.9", 0}, std::nullopt},
        RouterCase{"ProviderShared", {"100.64.0.1", 40000}, std::nullopt},
        RouterCase{"Private", {"192.168.0.1", 40000}, std::nullopt},
        RouterCase{"LinkLocalIPv6", {"fe80::1", 40000}, std::nullopt},
        RouterCase{"Loopback", {"127.0.0.1", 40000}, std::nullopt},
        RouterCase{"NotAnAddress", {"router.example", 40000}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty address list and a missing LAN port rule out the local ways only; the router's way does
// not depend on them.
TEST(PairHostWaysRouter, ComesEvenWithoutLocalWays) {
  EXPECT_EQ(
      PairHostWays::ways({}, std::nullopt, std::nullopt, RemoteEndpoint{"203.0.113.9", 40000}),
      (std::vector<Way>{
          {.kind = WayKind::routerPublic, .address = {203, 0, 113, 9}, .port = 40000}}));
}

// The two expected answers are for isPublic() with its second argument false and then true. They
// differ only in the loopback rows: the flag admits loopback and nothing else.
struct PublicCase {
  const char* name;
  std::vector<std::uint8_t> address;
  bool isPublic;
  bool withLoopback;
};

class PairWaysIsPublic : public testing::TestWithParam<PublicCase> {};

TEST_P(PairWaysIsPublic, Answers) {
  EXPECT_EQ(PairWays::isPublic(GetParam().address, false), GetParam().isPublic);
  EXPECT_EQ(PairWays::isPublic(GetParam().address, true), GetParam().withLoopback);
}

// Sixteen bytes, all zero but the first and the last: v6(0x20, 1) is 2000::1, v6(0, 1) is the
// loopback ::1 and v6(0, 0) the unspecified address.
std::vector<std::uint8_t> v6(std::uint8_t first, std::uint8_t last = 0) {
  std::vector<std::uint8_t> bytes(16, 0);
  bytes[0] = first;
  bytes[15] = last;
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PairWaysIsPublic,
    testing::Values(PublicCase{"GlobalUnicastLow", v6(0x20, 1), true, true},
                    PublicCase{"GlobalUnicastHigh", v6(0x3F, 1), true, true},
                    PublicCase{"BelowGlobalUnicast", v6(0x1F, 1), false, false},
                    PublicCase{"AboveGlobalUnicast", v6(0x40, 1), false, false},
                    PublicCase{"IPv6Loopback", v6(0, 1), false, true},
                    PublicCase{"IPv6Unspecified", v6(0, 0), false, false},
                    PublicCase{"IPv6LinkLocal", v6(0xFE, 1), false, false},
                    PublicCase{"PublicIPv4", {8, 8, 8, 8}, true, true},
                    PublicCase{"IPv4Loopback", {127, 1, 2, 3}, false, true},
                    PublicCase{"PrivateIPv4", {10, 0, 0, 1}, false, false},
                    PublicCase{"SharedIPv4", {100, 64, 0, 1}, false, false},
                    PublicCase{"MulticastIPv4", {224, 0, 0, 1}, false, false},
                    PublicCase{"FiveBytes", {8, 8, 8, 8, 8}, false, false},
                    PublicCase{"Empty", {}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ClassCase {
  const char* name;
  std::vector<std::uint8_t> address;
  IPv4Class expected;
};

class PairWaysIPv4Class : public testing::TestWithParam<ClassCase> {};

TEST_P(PairWaysIPv4Class, Is) { EXPECT_EQ(ipv4Class(GetParam().address), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, PairWaysIPv4Class,
    testing::Values(ClassCase{"JustBelowShared", {100, 63, 255, 255}, IPv4Class::publicAddress},
                    ClassCase{"JustAboveShared", {100, 128, 0, 1}, IPv4Class::publicAddress},
                    ClassCase{"SharedLow", {100, 64, 0, 1}, IPv4Class::providerShared},
                    ClassCase{"SharedHigh", {100, 127, 255, 255}, IPv4Class::providerShared},
                    ClassCase{"JustBelow172Private", {172, 15, 0, 1}, IPv4Class::publicAddress},
                    ClassCase{"JustAbove172Private", {172, 32, 0, 1}, IPv4Class::publicAddress},
                    ClassCase{"Private172", {172, 20, 1, 1}, IPv4Class::privateAddress},
                    ClassCase{"NextToLinkLocal", {169, 253, 1, 1}, IPv4Class::publicAddress},
                    ClassCase{"LinkLocal", {169, 254, 3, 4}, IPv4Class::privateAddress},
                    ClassCase{"ThisNetwork", {0, 1, 2, 3}, IPv4Class::unusable},
                    ClassCase{"Multicast", {224, 0, 0, 1}, IPv4Class::unusable},
                    ClassCase{"NotFourBytes", {10, 0, 0}, IPv4Class::unusable}),
    [](const auto& info) { return std::string(info.param.name); });

// The index is the place in installIDs of the entry the new grant takes over; nullopt means that
// no stored entry is replaced.
struct ReplaceCase {
  const char* name;
  std::string installID;
  std::vector<std::string> installIDs;
  bool byTicket;
  std::optional<std::size_t> index;
};

class PairGrantReplaces : public testing::TestWithParam<ReplaceCase> {};

TEST_P(PairGrantReplaces, Gives) {
  const auto& c = GetParam();
  EXPECT_EQ(PairGrant::replaces(c.installID, c.installIDs, c.byTicket), c.index);
}

// With "x" stored at 1 and 2, the first match wins and gives 1. An empty id matches nothing, not
// even a stored empty one; otherwise installations without an id would replace each other. A
// ticket outranks a match: "x" is stored, yet nothing is replaced.
INSTANTIATE_TEST_SUITE_P(
    Table, PairGrantReplaces,
    testing::Values(ReplaceCase{"PasswordReplacesTheFirstMatch", "x", {"a", "x", "x"}, false, 1},
                    ReplaceCase{"PasswordFromANewInstallation", "x", {"a"}, false, std::nullopt},
                    ReplaceCase{"NoInstallationID", "", {"", "a"}, false, std::nullopt},
                    ReplaceCase{"QRTicketAlwaysAdds", "x", {"x"}, true, std::nullopt},
                    ReplaceCase{"NothingStored", "x", {}, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
