/*
 * Checks NetworkInfo and PrimaryRoute against a real network built with ip commands. A test
 * changes links, addresses or routes from outside, then reads on a thread that has entered the
 * host namespace, so the code under test sees only that network. SetUp builds the namespaces anew
 * for each test, so no route or address carries over from one to the next.
 */
#include <gmock/gmock.h>
#include <unistd.h>

#include "fixture_records.h"
#include "nat/network_info.h"
#include "nat/primary_route.h"
#include "network_namespace.h"
#include "printers.h"

namespace orva {
namespace {

using Address = NetworkInfo::AddressOnInterface;
using testing::Optional;
using testing::UnorderedElementsAre;

// A colon marks IPv6. The mask is written in the same notation as the address and goes through the
// same parser, so both must be of one family.
LocalSubnet subnet(std::string_view address, std::string_view mask) {
  if (address.find(':') != std::string_view::npos) {
    return {test::ipv6Bytes(address), test::ipv6Bytes(mask)};
  }
  return {test::ipv4Bytes(address), test::ipv4Bytes(mask)};
}

// The computer under test lives in namespace "host": lo, and eth0 at 192.168.77.2/24 (plus
// fd00:77::2/64) whose other end sits in namespace "peer" at 192.168.77.1, the router. The system
// reads the order of entries as it likes, so lists are compared without order here; the rules
// about order are the unit tests'.
class NetworkReading : public testing::Test {
 protected:
  // A skip or a fatal failure here keeps the test body from running, so the tests can use host_
  // and peer_ without checking them. The namespaces are emplaced only after the root check, so a
  // skipped test creates none.
  void SetUp() override {
    if (!test::canMakeNamespaces()) GTEST_SKIP() << "making network namespaces needs root";
    const auto prefix = "orva-nat-" + std::to_string(getpid());
    host_.emplace(prefix + "-host");
    peer_.emplace(prefix + "-peer");
    ASSERT_TRUE(host_->made());
    ASSERT_TRUE(peer_->made());
    ASSERT_TRUE(host_->ip({"link", "set", "lo", "up"}));
    // An ASSERT inside a helper returns from that helper only; the wrapper is what stops the
    // caller too.
    ASSERT_NO_FATAL_FAILURE(addWire("eth0", "192.168.77.2/24", "192.168.77.1/24", true));
    // Without nodad the address would stay tentative while the kernel looks for duplicates, and a
    // reading right after could depend on timing.
    ASSERT_TRUE(host_->ip({"address", "add", "fd00:77::2/64", "dev", "eth0", "nodad"}));
  }

  // A veth from host to peer. Without automatic IPv6 link-local addresses, so that every
  // address in the host is one the test chose; a peer end left down means no carrier.
  void addWire(const std::string& name, const std::string& address, const std::string& far,
               bool carrier) {
    // The peer's end is created directly in the other namespace, which is why both ends can have
    // the same name.
    ASSERT_TRUE(host_->ip(
        {"link", "add", name, "type", "veth", "peer", "name", name, "netns", peer_->name()}));
    ASSERT_TRUE(host_->ip({"link", "set", name, "addrgenmode", "none"}));
    ASSERT_TRUE(host_->ip({"address", "add", address, "dev", name}));
    ASSERT_TRUE(host_->ip({"link", "set", name, "up"}));
    ASSERT_TRUE(peer_->ip({"address", "add", far, "dev", name}));
    if (carrier) {
      ASSERT_TRUE(peer_->ip({"link", "set", name, "up"}));
    }
  }

  // A bridge without ports: any kind of link will do, only its name matters to the rules.
  void addBridge(const std::string& name, const std::string& address) {
    ASSERT_TRUE(host_->ip({"link", "add", name, "type", "bridge"}));
    ASSERT_TRUE(host_->ip({"link", "set", name, "addrgenmode", "none"}));
    ASSERT_TRUE(host_->ip({"address", "add", address, "dev", name}));
    ASSERT_TRUE(host_->ip({"link", "set", name, "up"}));
  }

  // Two optionals are folded into one: the outer is empty when the thread could not enter the
  // namespace, the inner when there is no primary route. The EXPECT keeps them apart, so a test
  // that expects nullopt still fails if the namespace was never entered.
  std::optional<PrimaryRoute> primaryRoute() const {
    const auto route = host_->inside([] { return PrimaryRoute::current(); });
    EXPECT_TRUE(route.has_value()) << "could not enter " << host_->name();
    return route.value_or(std::nullopt);
  }

  std::optional<test::NetworkNamespace> host_;
  std::optional<test::NetworkNamespace> peer_;
};

TEST_F(NetworkReading, ListsTheAddressesOfTheNamespace) {
  ASSERT_NO_FATAL_FAILURE(addBridge("wg0", "10.66.0.2/24"));
  ASSERT_NO_FATAL_FAILURE(addBridge("docker0", "172.17.0.1/16"));
  // Administratively down: seen only by the address-of-one-interface reading.
  ASSERT_TRUE(host_->ip(
      {"link", "add", "eth1", "type", "veth", "peer", "name", "eth1", "netns", peer_->name()}));
  ASSERT_TRUE(host_->ip({"address", "add", "10.5.0.2/24", "dev", "eth1"}));

  // All readings are taken in one visit and returned as a tuple, so they describe the same state.
  // The expectations run afterwards on the test's own thread.
  const auto read = host_->inside([] {
    return std::tuple(NetworkInfo::ipv4Addresses(), NetworkInfo::ipv4Interfaces(),
                      NetworkInfo::localSubnets(), NetworkInfo::localSubnets("eth0"),
                      std::array{NetworkInfo::ipv4Address("eth0"), NetworkInfo::ipv4Address("eth1"),
                                 NetworkInfo::ipv4Address("lo"), NetworkInfo::ipv4Address("eth9")});
  });
  ASSERT_TRUE(read.has_value()) << "could not enter " << host_->name();
  const auto& [addresses, interfaces, subnets, eth0Subnets, addressOf] = *read;

  // The three lists filter differently. The addresses keep wg0 but leave out lo and docker0, the
  // interfaces keep only eth0, and the subnets hold every link that is up, lo and docker0
  // included. eth1 is in none of them, since it was never set up.
  EXPECT_THAT(addresses, UnorderedElementsAre("192.168.77.2", "10.66.0.2"));
  EXPECT_THAT(interfaces, UnorderedElementsAre(Address{"192.168.77.2", "eth0"}));
  EXPECT_THAT(subnets,
              UnorderedElementsAre(subnet("127.0.0.1", "255.0.0.0"),
                                   subnet("::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                                   subnet("192.168.77.2", "255.255.255.0"),
                                   subnet("fd00:77::2", "ffff:ffff:ffff:ffff::"),
                                   subnet("10.66.0.2", "255.255.255.0"),
                                   subnet("172.17.0.1", "255.255.0.0")));
  EXPECT_THAT(eth0Subnets, UnorderedElementsAre(subnet("192.168.77.2", "255.255.255.0"),
                                                subnet("fd00:77::2", "ffff:ffff:ffff:ffff::")));
  // The order is that of the array above: eth0, eth1, lo, eth9. Asking by name finds eth1's
  // address although the link is down, and eth9, which does not exist, gives nullopt.
  EXPECT_EQ(addressOf[0], "192.168.77.2");
  EXPECT_EQ(addressOf[1], "10.5.0.2");
  EXPECT_EQ(addressOf[2], "127.0.0.1");
  EXPECT_EQ(addressOf[3], std::nullopt);
}

TEST_F(NetworkReading, PrimaryRouteFollowsTheDefaultRoute) {
  EXPECT_EQ(primaryRoute(), std::nullopt);  // only the connected network so far

  ASSERT_TRUE(host_->ip({"route", "add", "default", "via", "192.168.77.1", "dev", "eth0"}));
  // The route names no source, so the third field is the address eth0 has in the router's network.
  EXPECT_THAT(primaryRoute(), Optional(PrimaryRoute{"192.168.77.1", "eth0", "192.168.77.2"}));

  ASSERT_TRUE(host_->ip({"route", "del", "default"}));
  EXPECT_EQ(primaryRoute(), std::nullopt);
}

TEST_F(NetworkReading, PrimaryRouteTakesThePreferredSource) {
  ASSERT_TRUE(host_->ip({"address", "add", "192.168.77.3/24", "dev", "eth0"}));
  ASSERT_TRUE(host_->ip(
      {"route", "add", "default", "via", "192.168.77.1", "dev", "eth0", "src", "192.168.77.3"}));
  EXPECT_THAT(primaryRoute(), Optional(PrimaryRoute{"192.168.77.1", "eth0", "192.168.77.3"}));
}

// By metric the main table holds 5 (unreachable), 10 (eth2, no carrier), 100 (eth0) and 200
// (eth1). The first two are unusable, so 100 wins; once that route is deleted, 200 is next.
TEST_F(NetworkReading, PrimaryRouteTakesTheLowestUsableMetric) {
  ASSERT_NO_FATAL_FAILURE(addWire("eth1", "10.5.0.2/24", "10.5.0.1/24", true));
  ASSERT_NO_FATAL_FAILURE(addWire("eth2", "10.7.0.2/24", "10.7.0.1/24", false));
  ASSERT_TRUE(host_->ip({"route", "add", "default", "via", "10.5.0.1", "metric", "200"}));
  ASSERT_TRUE(host_->ip({"route", "add", "default", "via", "192.168.77.1", "metric", "100"}));
  // Lowest of all, but eth2 has no carrier.
  ASSERT_TRUE(host_->ip({"route", "add", "default", "via", "10.7.0.1", "metric", "10"}));
  ASSERT_TRUE(host_->ip({"route", "add", "unreachable", "default", "metric", "5"}));
  // A policy-routing table, as a VPN client makes one.
  ASSERT_TRUE(host_->ip({"route", "add", "default", "via", "10.5.0.1", "table", "51820"}));
  EXPECT_THAT(primaryRoute(), Optional(PrimaryRoute{"192.168.77.1", "eth0", "192.168.77.2"}));

  ASSERT_TRUE(host_->ip({"route", "del", "default", "via", "192.168.77.1", "metric", "100"}));
  EXPECT_THAT(primaryRoute(), Optional(PrimaryRoute{"10.5.0.1", "eth1", "10.5.0.2"}));
}

TEST_F(NetworkReading, PrimaryRouteTakesTheFirstLiveHopOfSeveral) {
  ASSERT_NO_FATAL_FAILURE(addWire("eth1", "10.5.0.2/24", "10.5.0.1/24", true));
  ASSERT_NO_FATAL_FAILURE(addWire("eth2", "10.7.0.2/24", "10.7.0.1/24", false));
  // The hops are listed as eth2, eth1, eth0. eth2 has no carrier and is passed over; eth1 is
  // expected because it comes before eth0, which is live as well.
  ASSERT_TRUE(host_->ip({"route", "add", "default", "nexthop", "via", "10.7.0.1", "dev", "eth2",
                         "nexthop", "via", "10.5.0.1", "dev", "eth1", "nexthop", "via",
                         "192.168.77.1", "dev", "eth0"}));
  EXPECT_THAT(primaryRoute(), Optional(PrimaryRoute{"10.5.0.1", "eth1", "10.5.0.2"}));
}

TEST_F(NetworkReading, ADefaultRouteWithoutRouterGivesNone) {
  ASSERT_NO_FATAL_FAILURE(addBridge("wg0", "10.66.0.2/24"));
  ASSERT_TRUE(host_->ip({"route", "add", "default", "via", "192.168.77.1", "metric", "100"}));
  // Metric 50 beats 100, so the route over wg0 is the one chosen, and it has no gateway. The
  // result is none, not a fall back to 192.168.77.1.
  ASSERT_TRUE(host_->ip({"route", "add", "default", "dev", "wg0", "metric", "50"}));
  EXPECT_EQ(primaryRoute(), std::nullopt);
}

}  // namespace
}  // namespace orva
