#include "nat/primary_route.h"

#include <gmock/gmock.h>

#include "fixture_records.h"
#include "printers.h"

namespace orva {
namespace {

using net::RoutingTable::IPv4;
using net::RoutingTable::Route;
using test::ipv4Entry;
using test::ipv6Entry;

IPv4 ip(std::string_view text) { return *net::IpAddressText::parseIPv4(text); }

// Routing table rows written the way `ip route` shows them.
Route defaultOnLink(std::string interface, std::uint32_t metric) {
  Route route;
  route.mainTable = true;
  route.unicast = true;
  route.interface = std::move(interface);
  route.metric = metric;
  return route;
}

Route defaultVia(std::string_view gateway, std::string interface, std::uint32_t metric) {
  auto route = defaultOnLink(std::move(interface), metric);
  route.gateway = ip(gateway);
  return route;
}

Route connected(std::string_view network, std::uint8_t prefixLength, std::string interface) {
  auto route = defaultOnLink(std::move(interface), 0);
  route.destination = ip(network);
  route.prefixLength = prefixLength;
  return route;
}

Route withSource(Route route, std::string_view source) {
  route.preferredSource = ip(source);
  return route;
}

Route viaRouter(Route route, std::string_view gateway) {
  route.gateway = ip(gateway);
  return route;
}

Route unreachableDefault(std::uint32_t metric) {
  auto route = defaultOnLink("", metric);
  route.unicast = false;
  return route;
}

Route inOtherTable(Route route) {
  route.mainTable = false;
  return route;
}

Route withLinkDown(Route route) {
  route.linkDown = true;
  return route;
}

const NetworkInfo::Snapshot kInterfaces{
    ipv4Entry("lo", "127.0.0.1", "255.0.0.0", {.up = true, .loopback = true}),
    ipv6Entry("eth0", "fe80::1"),
    ipv4Entry("eth0", "192.168.77.2"),
    ipv4Entry("eth0", "192.168.77.3"),
    ipv4Entry("wlan0", "10.0.0.20"),
    ipv4Entry("wg0", "10.66.0.2"),
    ipv4Entry("eth2", "10.7.0.2"),
    ipv6Entry("usb0", "fd00::2"),
};

const PrimaryRoute kWired{"192.168.77.1", "eth0", "192.168.77.2"};

struct RouteCase {
  const char* what;
  std::vector<Route> routes;
  std::optional<PrimaryRoute> expected;
};

class ChoosePrimaryRoute : public testing::TestWithParam<RouteCase> {};

TEST_P(ChoosePrimaryRoute, TakesTheBestUsableDefaultRoute) {
  EXPECT_EQ(PrimaryRoute::choose(GetParam().routes, kInterfaces), GetParam().expected)
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChoosePrimaryRoute,
    testing::Values(
        RouteCase{"the one default route, with the interface's first IPv4 address",
                  {connected("192.168.77.0", 24, "eth0"), defaultVia("192.168.77.1", "eth0", 100)},
                  kWired},
        RouteCase{"the lowest metric wins wherever it is listed",
                  {defaultVia("10.0.0.1", "wlan0", 600), defaultVia("192.168.77.1", "eth0", 100)},
                  kWired},
        RouteCase{"equal metrics: the first listed",
                  {defaultVia("192.168.77.1", "eth0", 100), defaultVia("10.0.0.1", "wlan0", 100)},
                  kWired},
        RouteCase{"the preferred source is the own address",
                  {withSource(defaultVia("192.168.77.1", "eth0", 0), "192.168.77.3")},
                  PrimaryRoute{"192.168.77.1", "eth0", "192.168.77.3"}},
        RouteCase{"a default straight onto a tunnel, below a routed one, means no router",
                  {defaultOnLink("wg0", 50), defaultVia("192.168.77.1", "eth0", 100)},
                  std::nullopt},
        RouteCase{"an unreachable default is no route",
                  {unreachableDefault(5), defaultVia("192.168.77.1", "eth0", 100)},
                  kWired},
        RouteCase{"a policy-routing table is not the main one",
                  {inOtherTable(defaultVia("10.66.0.1", "wg0", 0)),
                   defaultVia("192.168.77.1", "eth0", 100)},
                  kWired},
        RouteCase{"a default over a link without carrier is passed over",
                  {withLinkDown(defaultVia("10.7.0.1", "eth2", 10)),
                   defaultVia("192.168.77.1", "eth0", 100)},
                  kWired},
        RouteCase{"a default whose interface could not be named is passed over",
                  {defaultVia("10.9.0.1", "", 1), defaultVia("192.168.77.1", "eth0", 100)},
                  kWired},
        RouteCase{"routes to networks are not default routes, router or not",
                  {connected("192.168.77.0", 24, "eth0"),
                   viaRouter(connected("10.0.0.0", 8, "eth0"), "192.168.77.254")},
                  std::nullopt},
        RouteCase{"an interface with only IPv6 addresses gives no own address",
                  {defaultVia("192.168.88.1", "usb0", 100)},
                  std::nullopt},
        RouteCase{"an interface that is not in the list gives no own address",
                  {defaultVia("192.168.88.1", "eth5", 100)},
                  std::nullopt},
        RouteCase{"a preferred source stands even when the interface has no IPv4 address",
                  {withSource(defaultVia("192.168.88.1", "usb0", 100), "192.168.88.7")},
                  PrimaryRoute{"192.168.88.1", "usb0", "192.168.88.7"}},
        RouteCase{"an empty table", {}, std::nullopt}));

}  // namespace
}  // namespace orva
