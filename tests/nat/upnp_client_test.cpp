#include "nat/upnp_client.h"

#include <gmock/gmock.h>

#include "nat/arp_text.h"
#include "nat/gateway_identity.h"

namespace orva {
namespace {

TEST(UPnPClientKey, IsATcpMappingForAnyRemoteHost) {
  EXPECT_EQ(UPnPClient::key(8443),
            (UPnP::Arguments{
                {"NewRemoteHost", ""}, {"NewExternalPort", "8443"}, {"NewProtocol", "TCP"}}));
  EXPECT_EQ(UPnPClient::key(7).at(1).second, "7");
}

struct OwnEntryCase {
  const char* name;
  UPnPClient::MappingEntry entry;
  std::string client;
  bool own;
};

class UPnPOwnEntry : public testing::TestWithParam<OwnEntryCase> {};

constexpr std::uint16_t kPort = 51820;
const std::string kName = "orva-host on desk";

TEST_P(UPnPOwnEntry, IsDeletedOnlyWhenItIsThisHosts) {
  EXPECT_EQ(UPnPClient::isOwnEntry(GetParam().entry, kPort, kName, GetParam().client),
            GetParam().own);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, UPnPOwnEntry,
    testing::Values(
        OwnEntryCase{"ExactNameWhateverItPointsAt", {"10.9.9.9", kName, 1}, "", true},
        OwnEntryCase{
            "FourCharacterPrefixSameClientAndPort", {"10.0.0.2", "orva", kPort}, "10.0.0.2", true},
        OwnEntryCase{
            "FourCharacterPrefixOtherClient", {"10.0.0.3", "orva", kPort}, "10.0.0.2", false},
        OwnEntryCase{"FourCharacterPrefixOtherPort", {"10.0.0.2", "orva", 80}, "10.0.0.2", false},
        OwnEntryCase{"ThreeCharacterPrefix", {"10.0.0.2", "orv", kPort}, "10.0.0.2", false},
        OwnEntryCase{"NoPrefixOfTheName", {"10.0.0.2", "other app", kPort}, "10.0.0.2", false},
        OwnEntryCase{
            "EmptyDescriptionSameClientAndPort", {"10.0.0.2", "", kPort}, "10.0.0.2", true},
        OwnEntryCase{"EmptyDescriptionNoClientGiven", {"", "", kPort}, "", false},
        OwnEntryCase{"EmptyDescriptionOtherPort", {"10.0.0.2", "", 1}, "10.0.0.2", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ArpCase {
  const char* name;
  std::string output;
  std::optional<std::string> address;
};

class ArpTextReading : public testing::TestWithParam<ArpCase> {};

TEST_P(ArpTextReading, FindsTheAddressOnTheInterface) {
  EXPECT_EQ(ARPText::hardwareAddress(GetParam().output, "eth0"), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ArpTextReading,
    testing::Values(
        ArpCase{"LinuxLine", "? (192.168.1.1) at 0a:1b:2c:3d:4e:5f [ether] on eth0\n",
                "0a:1b:2c:3d:4e:5f"},
        ArpCase{"LinuxPermanentLine", "? (192.168.1.1) at 0:1b:2c:3d:4e:5f [ether] PERM on eth0",
                "0:1b:2c:3d:4e:5f"},
        ArpCase{"Incomplete",
                "? (192.168.1.1) at <incomplete> on eth0\n"
                "? (192.168.1.1) at (incomplete) on eth0\n",
                std::nullopt},
        ArpCase{"FivePiecesThenAGoodLine",
                "? (192.168.1.1) at 0a:1b:2c:3d:4e on eth0\n\n"
                "? (192.168.1.1) at 0a:1b:2c:3d:4e:5f [ether] on eth0\n",
                "0a:1b:2c:3d:4e:5f"},
        ArpCase{"OnBeforeAt", "? (192.168.1.1) on eth0 at 0a:1b:2c:3d:4e:5f\n", std::nullopt},
        ArpCase{"OtherInterface", "? (192.168.1.1) at 0a:1b:2c:3d:4e:5f [ether] on eth1\n",
                std::nullopt},
        ArpCase{"NothingAfterOn", "? (192.168.1.1) at 0a:1b:2c:3d:4e:5f on", std::nullopt},
        ArpCase{"NoEntry", "192.168.1.1 (192.168.1.1) -- no entry\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GatewayIdentitySource, ReadsOnlyItsTwoRawValues) {
  EXPECT_EQ(GatewayIdentity::sourceFrom("ARP table"), GatewayIdentity::Source::table);
  EXPECT_EQ(GatewayIdentity::sourceFrom("arp"), GatewayIdentity::Source::tool);
  EXPECT_EQ(GatewayIdentity::sourceFrom("ARP"), std::nullopt);
  EXPECT_EQ(GatewayIdentity::rawValue(GatewayIdentity::Source::table), "ARP table");
}

TEST(GatewayIdentityTool, TakesNothingButADottedAddress) {
  // Nothing reaches the tool: these give nothing without starting it.
  for (const auto& gateway : std::vector<std::string>{"192.168.1.1 ", "192.168.1.1; true",
                                                      std::string("10.0.0.1\0x", 10), "-a"}) {
    EXPECT_EQ(GatewayIdentity::fromTool(gateway, "eth0"), std::nullopt) << gateway;
    EXPECT_EQ(GatewayIdentity::fromTable(gateway, "eth0"), std::nullopt) << gateway;
  }
}

}  // namespace
}  // namespace orva
