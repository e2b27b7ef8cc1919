// The kind of interface shown beside each of the computer's addresses, over a machine the test
// describes: which interface holds each address, and how /sys/class/net shows that interface.
#include "panel/model/address_kinds.h"

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "menu_texts_fixture.h"
#include "platform/net/ip_address_text.h"

namespace orva {
namespace {

using Entry = net::InterfaceAddresses::Entry;
using Family = net::InterfaceAddresses::Family;
using Shape = net::InterfaceShapes::Shape;
using ShapeKind = Shape::Kind;
using Address = MacMenuState::Address;
using testing::ElementsAre;

// The entry is marked as up, so no case here covers an interface that is down.
Entry entryOn(const std::string& interface, Family family, std::vector<std::uint8_t> address) {
  Entry entry;
  entry.name = interface;
  entry.up = true;
  entry.family = family;
  entry.address = std::move(address);
  return entry;
}

Entry ipv4(const std::string& interface, std::vector<std::uint8_t> address) {
  return entryOn(interface, Family::ipv4, std::move(address));
}

// Kind, Ethernet card, ports, wireless, tunnel.
const Shape kEthernetCard{ShapeKind::single, true, {}, false, false};
const Shape kWifiCard{ShapeKind::single, true, {}, true, false};
// Has an Ethernet card among its ports but is no card itself, which is why its address gets no
// kind.
const Shape kBridge{ShapeKind::bridge, false, {"enp3s0"}, false, false};
const Shape kTunnel{ShapeKind::single, false, {}, false, true};
const Shape kModem{};  // a card, but without Ethernet framing

// The machine as AddressKinds reads it, counting the readings.
struct FakeMachine {
  // Both functions capture this, so the FakeMachine must outlive its use by AddressKinds and stay
  // where it is. They copy the lists at the time of the call, so a later change to entries or
  // shapes shows at the next reading.
  AddressKinds::Machine machine() {
    return AddressKinds::Machine{
        .interfaceAddresses =
            [this] {
              ++addressReadings;
              return entries;
            },
        .interfaceShapes =
            [this] {
              ++shapeReadings;
              return shapes;
            },
    };
  }

  // Left empty, this stands for a system that gives no interface list.
  std::vector<Entry> entries;
  net::InterfaceShapes::Map shapes;
  // Counts how often the interface list was asked for, which shows whether label() answered from
  // its last reading.
  int addressReadings = 0;
  int shapeReadings = 0;
};

// One address on one interface, and the kind expected for it; a kind of nullopt means that the
// address is shown without one.
struct KindRow {
  const char* name;
  const char* interface;
  std::optional<Shape> shape;  // none: /sys/class/net does not show the interface
  std::vector<std::uint8_t> address;
  std::optional<std::string> kind;
};

class AddressKindOf : public testing::TestWithParam<KindRow> {};

// The three sources are asked in turn: the name first, then the shape, and the address range only
// if there is no shape.
TEST_P(AddressKindOf, FollowsTheInterfacesNameThenItsShapeThenTheAddressRange) {
  const auto& row = GetParam();
  FakeMachine fake;
  fake.entries = {ipv4(row.interface, row.address)};
  // Without a shape the interface is missing from the map altogether, which is not the same as the
  // default shape of kModem.
  if (row.shape) fake.shapes.emplace(row.interface, *row.shape);
  const Texts korean;
  AddressKinds kinds(fake.machine(), korean);

  // The text is made from the same bytes as the entry, so label() can match the two.
  const std::string text = net::IpAddressText::format(row.address);
  EXPECT_THAT(kinds.label({text}), ElementsAre(Address{text, row.kind}));
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressKindOf,
    testing::Values(
        // A VPN client's name wins over what the kernel says the link is.
        KindRow{"OpenVpnTun", "tun0", kEthernetCard, {10, 8, 0, 2}, "VPN"},
        KindRow{"OpenVpnTap", "tap0", kEthernetCard, {10, 8, 0, 3}, "VPN"},
        KindRow{"WireGuard", "wg0", kEthernetCard, {10, 6, 0, 2}, "VPN"},
        KindRow{"Ppp", "ppp0", kEthernetCard, {10, 64, 64, 64}, "VPN"},
        KindRow{"Utun", "utun3", kEthernetCard, {10, 9, 0, 2}, "VPN"},
        KindRow{"Ipsec", "ipsec0", std::nullopt, {10, 10, 0, 2}, "VPN"},
        // A tunnel the kernel shows as one, under a name of its own.
        KindRow{"TunnelByItsLink", "nordlynx", kTunnel, {10, 5, 0, 2}, "VPN"},
        KindRow{"Wifi", "wlp2s0", kWifiCard, {192, 168, 1, 20}, "Wi-Fi"},
        KindRow{"EthernetCard", "enp3s0", kEthernetCard, {192, 168, 1, 21}, "이더넷"},
        KindRow{"EthernetCardOnAProviderSharedAddress",
                "eth0",
                kEthernetCard,
                {100, 64, 0, 9},
                "이더넷"},
        KindRow{"Bridge", "br0", kBridge, {192, 168, 1, 22}, std::nullopt},
        KindRow{"Modem", "wwan0", kModem, {10, 170, 0, 4}, std::nullopt},
        KindRow{"ProviderSharedOnAnUnknownInterface",
                "tailscale0",
                std::nullopt,
                {100, 64, 1, 2},
                "VPN"},
        KindRow{"PrivateOnAnUnknownInterface", "foo0", std::nullopt, {10, 1, 2, 3}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The same card is "이더넷" with a default Texts, so the word must come from the table handed in.
TEST(AddressKinds, TheEthernetWordComesFromTheTable) {
  FakeMachine fake;
  fake.entries = {ipv4("enp3s0", {192, 168, 1, 21})};
  fake.shapes = {{"enp3s0", kEthernetCard}};
  AddressKinds kinds(fake.machine(), test::textsIn(test::Language::english));
  EXPECT_THAT(kinds.label({"192.168.1.21"}), ElementsAre(Address{"192.168.1.21", "Ethernet"}));
}

TEST(AddressKinds, KeepsTheListsOrderAndJudgesEachAddressByItsOwnInterface) {
  FakeMachine fake;
  fake.entries = {
      ipv4("enp3s0", {192, 168, 1, 21}),
      entryOn("enp3s0", Family::ipv6, std::vector<std::uint8_t>(16, 0xFE)),
      ipv4("wlp2s0", {192, 168, 1, 20}),
      ipv4("tun0", {10, 8, 0, 2}),
      // The same address again on a later entry: that interface holds it.
      ipv4("enp3s0", {10, 8, 0, 2}),
  };
  fake.shapes = {{"enp3s0", kEthernetCard}, {"wlp2s0", kWifiCard}};
  const Texts korean;
  AddressKinds kinds(fake.machine(), korean);
  EXPECT_THAT(kinds.label({"10.8.0.2", "192.168.1.20", "203.0.113.5", "192.168.1.21"}),
              ElementsAre(Address{"10.8.0.2", "이더넷"}, Address{"192.168.1.20", "Wi-Fi"},
                          Address{"203.0.113.5", std::nullopt}, Address{"192.168.1.21", "이더넷"}));
}

// The shapes alone do not help: without entries no address leads to an interface, so even the
// known card and tunnel go unused. The addresses themselves still come back.
TEST(AddressKinds, AnInterfaceListThatCannotBeReadLeavesEveryKindOut) {
  FakeMachine fake;  // the system gives no list
  fake.shapes = {{"enp3s0", kEthernetCard}, {"tun0", kTunnel}};
  const Texts korean;
  AddressKinds kinds(fake.machine(), korean);
  EXPECT_THAT(
      kinds.label({"192.168.1.21", "10.8.0.2"}),
      ElementsAre(Address{"192.168.1.21", std::nullopt}, Address{"10.8.0.2", std::nullopt}));
  // The failed reading is not repeated within the same call.
  EXPECT_EQ(fake.addressReadings, 1);
}

// The last list is the key to the stored result, compared by its content and its order.
TEST(AddressKinds, TheMachineIsReadAgainOnlyWhenTheListChanges) {
  FakeMachine fake;
  fake.entries = {ipv4("enp3s0", {192, 168, 1, 21}), ipv4("wlp2s0", {192, 168, 1, 20})};
  fake.shapes = {{"enp3s0", kEthernetCard}, {"wlp2s0", kWifiCard}};
  const Texts korean;
  AddressKinds kinds(fake.machine(), korean);

  const std::vector<std::string> both{"192.168.1.21", "192.168.1.20"};
  // The first call reads the machine once, with enp3s0 still an Ethernet card.
  const auto first = kinds.label(both);
  // The same list, even with the machine changed under it, comes from the last reading.
  fake.shapes["enp3s0"] = kBridge;
  // A fresh copy of the list shows that the content is compared and not the object; the new bridge
  // shape stays unseen.
  EXPECT_EQ(kinds.label(std::vector<std::string>(both)), first);
  EXPECT_EQ(fake.addressReadings, 1);
  EXPECT_EQ(fake.shapeReadings, 1);

  // Another order is another list.
  EXPECT_THAT(kinds.label({"192.168.1.20", "192.168.1.21"}),
              ElementsAre(Address{"192.168.1.20", "Wi-Fi"}, Address{"192.168.1.21", std::nullopt}));
  EXPECT_EQ(fake.addressReadings, 2);
  EXPECT_THAT(kinds.label({"192.168.1.20"}), ElementsAre(Address{"192.168.1.20", "Wi-Fi"}));
  // A shorter list is a change too, even though its address was in the list before.
  EXPECT_EQ(fake.addressReadings, 3);
  EXPECT_THAT(kinds.label({}), testing::IsEmpty());
}

}  // namespace
}  // namespace orva
