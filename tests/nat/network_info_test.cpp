#include "nat/network_info.h"

#include <gmock/gmock.h>

#include "fixture_records.h"
#include "printers.h"

namespace orva {
namespace {

using test::EntryFlags;
using test::ipv4Entry;
using test::ipv6Entry;
using test::linkEntry;
using testing::ElementsAre;
using testing::IsEmpty;
using Address = NetworkInfo::AddressOnInterface;
using Kind = net::InterfaceShapes::Shape::Kind;

// As /sys/class/net shows a computer whose wired card sits in bridge br0, beside Docker.
const NetworkInfo::Shapes kBridgedHost{
    {"enp3s0", {Kind::single, true, {}}},
    {"vethab", {}},
    {"tun0", {}},
    {"br0", {Kind::bridge, false, {"enp3s0", "vethab"}}},
    {"br-0123456789ab", {Kind::bridge, false, {"vethab"}}},
    {"bridge0", {Kind::bridge, false, {}}},
};

constexpr EntryFlags kDown{.up = false};
constexpr EntryFlags kLoopback{.up = true, .loopback = true};

LocalSubnet subnet(std::string_view address, std::string_view mask) {
  if (address.find(':') != std::string_view::npos) {
    return {test::ipv6Bytes(address), test::ipv6Bytes(mask)};
  }
  return {test::ipv4Bytes(address), test::ipv4Bytes(mask)};
}

struct AddressesCase {
  const char* what;
  NetworkInfo::Snapshot snapshot;
  std::vector<std::string> expected;
  NetworkInfo::Shapes shapes{};
};

class Ipv4Addresses : public testing::TestWithParam<AddressesCase> {};

TEST_P(Ipv4Addresses, KeepsOwnNetworksOnce) {
  EXPECT_EQ(NetworkInfo::ipv4Addresses(GetParam().snapshot, GetParam().shapes), GetParam().expected)
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ipv4Addresses,
    testing::Values(
        AddressesCase{"two on the wired interface and one on a tunnel, in the system's order",
                      {ipv4Entry("en0", "192.168.1.5"), ipv4Entry("en0", "10.0.0.5"),
                       ipv4Entry("utun3", "10.8.0.2")},
                      {"192.168.1.5", "10.0.0.5", "10.8.0.2"}},
        AddressesCase{"interfaces sysfs does not show go by their names: Ethernet, Wi-Fi, "
                      "tunnels and bridges",
                      {ipv4Entry("eth0", "10.0.1.1"), ipv4Entry("enp3s0", "10.0.2.1"),
                       ipv4Entry("wlan0", "10.0.3.1"), ipv4Entry("wlp2s0", "10.0.4.1"),
                       ipv4Entry("tun0", "10.0.5.1"), ipv4Entry("wg0", "10.0.6.1"),
                       ipv4Entry("br0", "10.0.7.1"), ipv4Entry("bridge0", "10.0.8.1")},
                      {"10.0.1.1", "10.0.2.1", "10.0.3.1", "10.0.4.1", "10.0.5.1", "10.0.6.1",
                       "10.0.7.1", "10.0.8.1"}},
        AddressesCase{
            "containers, virtual machines and dial-up links are left out",
            {ipv4Entry("docker0", "172.17.0.1", "255.255.0.0"), ipv4Entry("veth1a2b", "172.18.0.1"),
             ipv4Entry("virbr0", "192.168.122.1"), ipv4Entry("lxcbr0", "10.0.3.1"),
             ipv4Entry("podman0", "10.88.0.1"), ipv4Entry("cni0", "10.22.0.1"),
             ipv4Entry("ppp0", "10.64.64.64"), ipv4Entry("br-0123456789ab", "172.19.0.1"),
             ipv4Entry("flannel.1", "10.244.0.0")},
            {}},
        AddressesCase{"a bridge counts by what it holds, a tunnel by its name",
                      {ipv4Entry("br0", "192.168.1.5"), ipv4Entry("br-0123456789ab", "172.19.0.1"),
                       ipv4Entry("bridge0", "10.0.8.1"), ipv4Entry("tun0", "10.8.0.2")},
                      {"192.168.1.5", "10.8.0.2"},
                      kBridgedHost},
        AddressesCase{"an interface that is down is left out",
                      {ipv4Entry("eth0", "192.168.1.5", "255.255.255.0", kDown)},
                      {}},
        AddressesCase{"loopback is left out by its flag, whatever its name",
                      {ipv4Entry("lo", "127.0.0.1", "255.0.0.0", kLoopback),
                       ipv4Entry("eth9", "127.0.0.2", "255.0.0.0", kLoopback)},
                      {}},
        AddressesCase{"IPv6 and link-layer entries are left out",
                      {linkEntry("eth0"), ipv6Entry("eth0", "fd00::5")},
                      {}},
        AddressesCase{"the same address on two interfaces is listed once, where first seen",
                      {ipv4Entry("wlan0", "192.168.1.5"), ipv4Entry("eth0", "10.0.0.5"),
                       ipv4Entry("eth0", "192.168.1.5")},
                      {"192.168.1.5", "10.0.0.5"}},
        AddressesCase{"an empty reading gives nothing", {}, {}}));

TEST(Ipv4Interfaces, ListsTheUpAddressesOfTheLocalNetworkWithTheirInterfaces) {
  const NetworkInfo::Snapshot snapshot{
      linkEntry("lo", kLoopback),
      ipv4Entry("lo", "127.0.0.1", "255.0.0.0", kLoopback),
      ipv4Entry("eth0", "192.168.1.5"),
      ipv6Entry("eth0", "fe80::1"),
      ipv4Entry("wlan0", "192.168.1.5"),
      ipv4Entry("ppp0", "10.64.64.64", "255.255.255.255"),
      ipv4Entry("docker0", "172.17.0.1", "255.255.0.0"),
      ipv4Entry("eth1", "10.5.0.2", "255.255.255.0", kDown),
      ipv4Entry("br0", "192.168.1.7"),
      ipv4Entry("br-0123456789ab", "172.19.0.1", "255.255.0.0"),
      ipv4Entry("tun0", "10.8.0.2"),
  };
  // No merging: the pairing link keeps its own order and drops repeats itself.
  EXPECT_THAT(NetworkInfo::ipv4Interfaces(snapshot, kBridgedHost),
              ElementsAre(Address{"192.168.1.5", "eth0"}, Address{"192.168.1.5", "wlan0"},
                          Address{"192.168.1.7", "br0"}));
  EXPECT_THAT(NetworkInfo::ipv4Interfaces({}, kBridgedHost), IsEmpty());
}

struct AddressOfCase {
  const char* interface;
  std::optional<std::string> expected;
};

class Ipv4AddressOf : public testing::TestWithParam<AddressOfCase> {
 protected:
  const NetworkInfo::Snapshot snapshot_{
      ipv4Entry("lo", "127.0.0.1", "255.0.0.0", kLoopback),
      ipv4Entry("eth0.100", "10.100.0.2"),
      ipv6Entry("eth0", "fd00::2"),
      ipv4Entry("eth0", "192.168.77.2"),
      ipv4Entry("eth0", "192.168.77.3"),
      ipv4Entry("eth1", "10.5.0.2", "255.255.255.0", kDown),
      ipv6Entry("wlan0", "fd00::9"),
  };
};

TEST_P(Ipv4AddressOf, GivesTheFirstIPv4AddressOfExactlyThatInterface) {
  EXPECT_EQ(NetworkInfo::ipv4Address(snapshot_, GetParam().interface), GetParam().expected)
      << GetParam().interface;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Ipv4AddressOf,
    testing::Values(AddressOfCase{"eth0", "192.168.77.2"},  // not the VLAN listed before it
                    AddressOfCase{"eth0.100", "10.100.0.2"},
                    AddressOfCase{"eth1", "10.5.0.2"},  // flags are not looked at
                    AddressOfCase{"lo", "127.0.0.1"},
                    AddressOfCase{"wlan0", std::nullopt},  // IPv6 only
                    AddressOfCase{"eth", std::nullopt},    // no prefix matching
                    AddressOfCase{"eth2", std::nullopt}));

class LocalSubnets : public testing::Test {
 protected:
  const NetworkInfo::Snapshot snapshot_{
      linkEntry("lo", kLoopback),
      linkEntry("eth0"),
      ipv4Entry("lo", "127.0.0.1", "255.0.0.0", kLoopback),
      ipv4Entry("eth0", "192.168.77.2"),
      ipv4Entry("eth0.100", "10.100.0.2", "255.255.0.0"),
      ipv4Entry("eth1", "10.5.0.2", "255.255.255.0", kDown),
      ipv6Entry("lo", "::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", kLoopback),
      ipv6Entry("eth0", "fe80::8c1f:2aff:fe3b:1"),
  };
};

TEST_F(LocalSubnets, CoverEveryUpInterfaceLoopbackAndIPv6Included) {
  EXPECT_THAT(NetworkInfo::localSubnets(snapshot_),
              ElementsAre(subnet("127.0.0.1", "255.0.0.0"), subnet("192.168.77.2", "255.255.255.0"),
                          subnet("10.100.0.2", "255.255.0.0"),
                          subnet("::1", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"),
                          subnet("fe80::8c1f:2aff:fe3b:1", "ffff:ffff:ffff:ffff::")));
}

TEST_F(LocalSubnets, OfOneInterfaceMatchTheNameExactly) {
  EXPECT_THAT(NetworkInfo::localSubnets(snapshot_, "eth0"),
              ElementsAre(subnet("192.168.77.2", "255.255.255.0"),
                          subnet("fe80::8c1f:2aff:fe3b:1", "ffff:ffff:ffff:ffff::")));
  EXPECT_THAT(NetworkInfo::localSubnets(snapshot_, "eth1"), IsEmpty());  // down
  EXPECT_THAT(NetworkInfo::localSubnets(snapshot_, "wlan0"), IsEmpty());
  EXPECT_THAT(NetworkInfo::localSubnets({}, std::nullopt), IsEmpty());
}

TEST_F(LocalSubnets, SkipAnAddressWithoutNetmask) {
  auto entry = ipv4Entry("tun0", "10.8.0.2");
  entry.netmask.reset();
  EXPECT_THAT(NetworkInfo::localSubnets({entry}), IsEmpty());
}

// Linux's sockaddr has no length of its own and glibc gives full-size netmasks, so a short mask
// can only come from a record made elsewhere; it still reads as zeros past its end.
struct MaskCase {
  const char* what;
  net::InterfaceAddresses::Entry entry;
  std::vector<std::uint8_t> netmask;
  LocalSubnet expected;
};

class LocalSubnetMask : public testing::TestWithParam<MaskCase> {};

TEST_P(LocalSubnetMask, HasExactlyTheAddressLength) {
  auto entry = GetParam().entry;
  entry.netmask = GetParam().netmask;
  EXPECT_THAT(NetworkInfo::localSubnets({entry}), ElementsAre(GetParam().expected))
      << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Table, LocalSubnetMask,
                         testing::Values(MaskCase{"a short IPv4 mask",
                                                  ipv4Entry("eth0", "10.1.2.3"),
                                                  {255, 255},
                                                  subnet("10.1.2.3", "255.255.0.0")},
                                         MaskCase{"an empty IPv4 mask",
                                                  ipv4Entry("eth0", "10.1.2.3"),
                                                  {},
                                                  subnet("10.1.2.3", "0.0.0.0")},
                                         MaskCase{"a long IPv4 mask",
                                                  ipv4Entry("eth0", "10.1.2.3"),
                                                  {255, 255, 255, 0, 9, 9},
                                                  subnet("10.1.2.3", "255.255.255.0")},
                                         MaskCase{"a short IPv6 mask",
                                                  ipv6Entry("eth0", "fd00::1"),
                                                  {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
                                                  subnet("fd00::1", "ffff:ffff:ffff:ffff::")}));

}  // namespace
}  // namespace orva
