#include <gmock/gmock.h>

#include "platform/net/interface_names.h"
#include "values/ipv4_class.h"
#include "values/local_source.h"

namespace orva {
namespace {

using Bytes4 = std::vector<std::uint8_t>;

struct ClassCase {
  const char* text;
  IPv4Class expected;
};

class IPv4ClassOfText : public testing::TestWithParam<ClassCase> {};

TEST_P(IPv4ClassOfText, FollowsTheRangesInOrder) {
  EXPECT_EQ(ipv4Class(GetParam().text), GetParam().expected) << GetParam().text;
  // The byte form agrees wherever the text is a plain dotted quad.
  if (const auto bytes = LocalSource::bytes(GetParam().text); bytes && bytes->size() == 4) {
    EXPECT_EQ(ipv4Class(*bytes), GetParam().expected) << GetParam().text;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, IPv4ClassOfText,
                         testing::Values(ClassCase{"192.168.1.20", IPv4Class::privateAddress},
                                         ClassCase{"10.0.0.1", IPv4Class::privateAddress},
                                         ClassCase{"127.0.0.1", IPv4Class::privateAddress},
                                         ClassCase{"169.254.3.4", IPv4Class::privateAddress},
                                         ClassCase{"169.253.1.1", IPv4Class::publicAddress},
                                         ClassCase{"172.16.0.1", IPv4Class::privateAddress},
                                         ClassCase{"172.31.255.255", IPv4Class::privateAddress},
                                         ClassCase{"172.15.0.1", IPv4Class::publicAddress},
                                         ClassCase{"172.32.0.1", IPv4Class::publicAddress},
                                         ClassCase{"100.100.1.1", IPv4Class::providerShared},
                                         ClassCase{"100.64.0.1", IPv4Class::providerShared},
                                         ClassCase{"100.127.255.255", IPv4Class::providerShared},
                                         ClassCase{"100.63.255.255", IPv4Class::publicAddress},
                                         ClassCase{"100.128.0.1", IPv4Class::publicAddress},
                                         ClassCase{"100.200.1.1", IPv4Class::publicAddress},
                                         ClassCase{"203.0.113.9", IPv4Class::publicAddress},
                                         ClassCase{"0.1.2.3", IPv4Class::unusable},
                                         ClassCase{"224.0.0.1", IPv4Class::unusable},
                                         ClassCase{"255.255.255.255", IPv4Class::unusable},
                                         ClassCase{"1.2.3", IPv4Class::unusable},
                                         ClassCase{"1.2.x.3.4", IPv4Class::publicAddress},
                                         ClassCase{"1.2.256.3.4", IPv4Class::publicAddress},
                                         ClassCase{"1..2.3.4", IPv4Class::publicAddress},
                                         ClassCase{"", IPv4Class::unusable}));

TEST(IPv4Class, AnythingButFourBytesIsUnusable) {
  EXPECT_EQ(ipv4Class(Bytes4{}), IPv4Class::unusable);
  EXPECT_EQ(ipv4Class(Bytes4{8, 8, 8}), IPv4Class::unusable);
  EXPECT_EQ(ipv4Class(Bytes4(16, 0x20)), IPv4Class::unusable);
}

struct BytesCase {
  const char* text;
  std::optional<std::vector<std::uint8_t>> expected;
};

class LocalSourceBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(LocalSourceBytes, ReadsStandardAddressTextsOnly) {
  EXPECT_EQ(LocalSource::bytes(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalSourceBytes,
    testing::Values(BytesCase{"192.168.1.5", Bytes4{192, 168, 1, 5}},
                    BytesCase{"::ffff:192.168.1.5", Bytes4{192, 168, 1, 5}},
                    BytesCase{"fe80::1%en0", std::vector<std::uint8_t>{0xFE, 0x80, 0, 0, 0, 0, 0, 0,
                                                                       0, 0, 0, 0, 0, 0, 0, 1}},
                    BytesCase{"::1", std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                               0, 0, 0, 1}},
                    BytesCase{"192.168.1", std::nullopt}, BytesCase{"mac.local", std::nullopt},
                    BytesCase{"", std::nullopt}, BytesCase{"%en0", std::nullopt}));

std::vector<LocalSubnet> homeNetwork() {
  return {{{192, 168, 1, 7}, {255, 255, 255, 0}},
          {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 7},
           {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}}};
}

TEST(LocalSourceRouterNetwork, ALinkLocalAddressCountsOnlyWithTheInterfacesZone) {
  EXPECT_TRUE(LocalSource::onRouterNetwork("fe80::1%en0", "en0", {}));
  EXPECT_FALSE(LocalSource::onRouterNetwork("fe80::1%en0", "en1", {}));
  EXPECT_FALSE(LocalSource::onRouterNetwork("fe80::1", "en0", homeNetwork()));
}

TEST(LocalSourceRouterNetwork, OtherAddressesMustLieInsideASubnet) {
  EXPECT_TRUE(LocalSource::onRouterNetwork("192.168.1.200", "eth0", homeNetwork()));
  EXPECT_TRUE(LocalSource::onRouterNetwork("::ffff:192.168.1.5", "eth0", homeNetwork()));
  EXPECT_TRUE(LocalSource::onRouterNetwork("2001:db8:0:2::99", "eth0", homeNetwork()));
  EXPECT_FALSE(LocalSource::onRouterNetwork("192.168.2.1", "eth0", homeNetwork()));
  EXPECT_FALSE(LocalSource::onRouterNetwork("192.168.1.200", "", homeNetwork()));
  EXPECT_FALSE(LocalSource::onRouterNetwork("not an address", "eth0", homeNetwork()));
}

TEST(LocalSourceRouterNetwork, ASubnetWhoseMaskDoesNotStartWithFFNeverMatches) {
  const std::vector<LocalSubnet> everything = {{{0, 0, 0, 0}, {0, 0, 0, 0}},
                                               {{10, 0, 0, 0}, {0x7F, 0, 0, 0}}};
  EXPECT_FALSE(LocalSource::onRouterNetwork("8.8.8.8", "eth0", everything));
  EXPECT_FALSE(LocalSource::onRouterNetwork("10.1.1.1", "eth0", everything));
}

struct LocalCase {
  const char* text;
  bool local;
};

class LocalSourceIsLocal : public testing::TestWithParam<LocalCase> {};

TEST_P(LocalSourceIsLocal, ByRangeOrSubnet) {
  EXPECT_EQ(LocalSource::isLocal(GetParam().text, homeNetwork()), GetParam().local)
      << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LocalSourceIsLocal,
    testing::Values(LocalCase{"192.168.9.9", true}, LocalCase{"10.1.2.3", true},
                    LocalCase{"100.70.1.1", true}, LocalCase{"127.0.0.1", true},
                    LocalCase{"::ffff:10.0.0.8", true}, LocalCase{"::1", true},
                    LocalCase{"fe80::abcd%wlan0", true}, LocalCase{"fd12:3456::1", true},
                    LocalCase{"fc00::1", true}, LocalCase{"2001:db8:0:2::1234", true},
                    LocalCase{"2001:db8:0:3::1", false}, LocalCase{"203.0.113.9", false},
                    LocalCase{"8.8.8.8", false}, LocalCase{"mac.local", false},
                    LocalCase{"", false}));

struct InterfaceCase {
  const char* name;
  bool ethernetOrWifi;
  bool ownNetwork;
};

class InterfaceRule : public testing::TestWithParam<InterfaceCase> {};

TEST_P(InterfaceRule, CountsRealNetworksAndNeverContainersOrVirtualMachines) {
  EXPECT_EQ(net::InterfaceNames::isEthernetOrWifi(GetParam().name), GetParam().ethernetOrWifi)
      << GetParam().name;
  EXPECT_EQ(net::InterfaceNames::isOwnNetwork(GetParam().name), GetParam().ownNetwork)
      << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, InterfaceRule,
    testing::Values(InterfaceCase{"en0", true, true}, InterfaceCase{"en1", true, true},
                    InterfaceCase{"enp3s0", true, true}, InterfaceCase{"eth0", true, true},
                    InterfaceCase{"wlan0", true, true}, InterfaceCase{"wlp2s0", true, true},
                    InterfaceCase{"utun3", false, true}, InterfaceCase{"tun0", false, true},
                    InterfaceCase{"wg0", false, true}, InterfaceCase{"br0", false, true},
                    InterfaceCase{"bridge100", false, true}, InterfaceCase{"docker0", false, false},
                    InterfaceCase{"veth1a2b", false, false}, InterfaceCase{"virbr0", false, false},
                    InterfaceCase{"lxcbr0", false, false}, InterfaceCase{"podman0", false, false},
                    InterfaceCase{"cni0", false, false}, InterfaceCase{"lo", false, false}));

}  // namespace
}  // namespace orva
