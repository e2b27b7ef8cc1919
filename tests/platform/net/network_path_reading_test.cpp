#include "platform/net/network_path_reading.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "platform/net/ip_address_text.h"
#include "platform/net/network_path_printer.h"

namespace orva::net {
namespace {

using Entry = InterfaceAddresses::Entry;
using Family = InterfaceAddresses::Family;
using Route = RoutingTable::Route;
using Status = NetworkPath::Status;
using Type = NetworkPath::InterfaceType;
using Shape = InterfaceShapes::Shape;

Entry address(std::string name, std::string_view text, bool up = true) {
  Entry entry;
  entry.name = std::move(name);
  entry.up = up;
  entry.loopback = entry.name == "lo";
  if (const auto v4 = IpAddressText::parseIPv4(text)) {
    entry.family = Family::ipv4;
    entry.address.assign(v4->begin(), v4->end());
  } else if (const auto v6 = IpAddressText::parseIPv6(text)) {
    entry.family = Family::ipv6;
    entry.address.assign(v6->begin(), v6->end());
  }
  return entry;
}

// The link-layer entry getifaddrs lists for every interface, address or not.
Entry linkOnly(std::string name) {
  Entry entry;
  entry.name = std::move(name);
  entry.up = true;
  return entry;
}

Route defaultVia(std::string_view gateway, std::uint32_t metric = 0) {
  Route route;
  route.mainTable = true;
  route.unicast = true;
  route.gateway = IpAddressText::parseIPv4(gateway);
  route.interface = "eth0";
  route.metric = metric;
  return route;
}

Shape bridgeOf(std::string port) {
  Shape shape;
  shape.kind = Shape::Kind::bridge;
  shape.ports = {std::move(port)};
  return shape;
}

Shape softwareTunnel() {
  Shape shape;
  shape.tunnel = true;
  return shape;
}

Shape card(bool wireless) {
  Shape shape;
  shape.ethernetCard = true;  // Wi-Fi cards frame like Ethernet
  shape.wireless = wireless;
  return shape;
}

const InterfaceShapes::Map kPathShapes{
    {"eth0", card(false)},
    {"wlan0", card(true)},
    {"br0", bridgeOf("eth0")},
    {"wg0", softwareTunnel()},
};

struct InterfaceCase {
  const char* what;
  std::vector<Entry> addresses;
  NetworkPath::Status status;
  std::vector<NetworkPath::Interface> interfaces;
};

class NetworkPathInterfaces : public testing::TestWithParam<InterfaceCase> {};

TEST_P(NetworkPathInterfaces, ListsUpInterfacesWithAnAddressByKind) {
  const auto& row = GetParam();
  const auto path = NetworkPathReading::from(row.addresses, kPathShapes, {});
  EXPECT_EQ(path.status, row.status);
  EXPECT_EQ(path.interfaces, row.interfaces);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NetworkPathInterfaces,
    testing::Values(InterfaceCase{"nothing", {}, Status::unsatisfied, {}},
                    InterfaceCase{"loopback alone is no way out",
                                  {address("lo", "127.0.0.1"), address("lo", "::1")},
                                  Status::unsatisfied,
                                  {{"lo", Type::loopback}}},
                    InterfaceCase{"a card that is up but has no address yet",
                                  {address("lo", "127.0.0.1"), linkOnly("eth0")},
                                  Status::unsatisfied,
                                  {{"lo", Type::loopback}}},
                    InterfaceCase{"an address on an interface that is down",
                                  {address("eth0", "192.168.1.5", false)},
                                  Status::unsatisfied,
                                  {}},
                    InterfaceCase{"wired, with several addresses, listed once",
                                  {linkOnly("eth0"), address("eth0", "192.168.1.5"),
                                   address("eth0", "fd00::5"), address("eth0", "192.168.1.6")},
                                  Status::satisfied,
                                  {{"eth0", Type::wiredEthernet}}},
                    InterfaceCase{"an IPv6 address is enough",
                                  {address("wlan0", "2001:db8::7")},
                                  Status::satisfied,
                                  {{"wlan0", Type::wifi}}},
                    InterfaceCase{"every kind, sorted by name",
                                  {address("wlan0", "10.0.0.9"), address("wg0", "10.66.0.2"),
                                   address("lo", "127.0.0.1"), address("br0", "192.168.1.5"),
                                   address("veth7", "172.17.0.1"), address("eth0", "192.168.2.5")},
                                  Status::satisfied,
                                  {{"br0", Type::other},
                                   {"eth0", Type::wiredEthernet},
                                   {"lo", Type::loopback},
                                   {"veth7", Type::other},
                                   {"wg0", Type::other},
                                   {"wlan0", Type::wifi}}}),
    [](const auto& info) {
      std::string name = info.param.what;
      std::replace_if(
          name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
      return name;
    });

TEST(NetworkPathGateways, TakesLiveDefaultRoutesOfTheMainTableByMetricOnce) {
  auto linkDown = defaultVia("192.168.1.254");
  linkDown.linkDown = true;
  auto otherTable = defaultVia("10.9.9.1");
  otherTable.mainTable = false;
  auto notDefault = defaultVia("192.168.1.2");
  notDefault.prefixLength = 24;
  auto unreachable = defaultVia("192.168.1.3");
  unreachable.unicast = false;
  auto ontoTheLink = defaultVia("0.0.0.0");
  ontoTheLink.gateway.reset();

  const std::vector<Route> routes{defaultVia("10.0.0.1", 600),
                                  linkDown,
                                  otherTable,
                                  notDefault,
                                  unreachable,
                                  ontoTheLink,
                                  defaultVia("192.168.1.1", 100),
                                  defaultVia("10.0.0.1", 700)};
  const auto path = NetworkPathReading::from({}, {}, routes);
  EXPECT_EQ(path.gateways, (std::vector<std::string>{"192.168.1.1", "10.0.0.1"}));
}

// The controller compares reports by their text: the same network read twice, listed by the
// kernel in another order, has to give the same path.
TEST(NetworkPathReadingOrder, SameNetworkInAnotherOrderGivesAnEqualPath) {
  std::vector<Entry> addresses{address("lo", "127.0.0.1"), address("wlan0", "10.0.0.9"),
                               address("eth0", "192.168.1.5"), address("eth0", "fd00::5")};
  std::vector<Route> routes{defaultVia("192.168.1.1", 100), defaultVia("10.0.0.1", 600)};
  const auto first = NetworkPathReading::from(addresses, kPathShapes, routes);
  std::reverse(addresses.begin(), addresses.end());
  std::reverse(routes.begin(), routes.end());
  EXPECT_EQ(NetworkPathReading::from(addresses, kPathShapes, routes), first);
}

}  // namespace
}  // namespace orva::net
