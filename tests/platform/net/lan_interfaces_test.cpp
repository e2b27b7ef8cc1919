#include "platform/net/lan_interfaces.h"

#include <gtest/gtest.h>

#include "platform/net/interface_names.h"

namespace orva::net {
namespace {

using Kind = InterfaceShapes::Shape::Kind;
using Shape = InterfaceShapes::Shape;

Shape card() { return {Kind::single, true, {}}; }
Shape plain() { return {}; }
Shape of(Kind kind, std::vector<std::string> ports) { return {kind, false, std::move(ports)}; }

// One computer with a bit of everything: cards under udev's names and a renamed one, a bridge
// over a bond of cards, virtual machines and container engines, VPNs.
const InterfaceShapes::Map kMachine{
    {"enp3s0", card()},
    {"enp4s0", card()},
    {"enp5s0", card()},
    {"enp6s0", card()},
    {"wlp2s0", card()},
    {"lan0", card()},
    {"eth0", plain()},  // a veth under a card's name, as in a network namespace
    {"wwan0", plain()},
    {"vethab", plain()},
    {"tap0", plain()},
    {"tun0", plain()},
    {"wg0", plain()},
    {"br0", of(Kind::bridge, {"enp3s0", "tap0"})},
    {"bond0", of(Kind::bond, {"enp4s0", "lan0"})},
    {"br1", of(Kind::bridge, {"bond0"})},
    {"team0", of(Kind::team, {"vethab", "enp5s0"})},
    {"bond1", of(Kind::bond, {})},
    {"br-lan", of(Kind::bridge, {"tap0", "vethab"})},
    {"br-0123456789ab", of(Kind::bridge, {"enp6s0"})},
    {"docker0", of(Kind::bridge, {"vethab"})},
    {"virbr0", of(Kind::bridge, {"enp6s0"})},
    {"lxcbr0", of(Kind::bridge, {})},
    {"cni0", plain()},
    {"flannel.1", plain()},
    {"podman0", plain()},
    {"brA", of(Kind::bridge, {"brB"})},
    {"brB", of(Kind::bridge, {"brA"})},
};

struct LanCase {
  const char* name;
  bool lan;
  bool ownNetwork;
};

class LanInterfacesRule : public testing::TestWithParam<LanCase> {};

TEST_P(LanInterfacesRule, CountsCardsAndWhatHoldsThemNeverContainersOrVirtualMachines) {
  EXPECT_EQ(LanInterfaces::countsAsLan(GetParam().name, kMachine), GetParam().lan)
      << GetParam().name;
  EXPECT_EQ(LanInterfaces::isOwnNetwork(GetParam().name, kMachine), GetParam().ownNetwork)
      << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Cards, LanInterfacesRule,
                         testing::Values(LanCase{"enp3s0", true, true},
                                         LanCase{"wlp2s0", true, true},
                                         LanCase{"lan0", true, true},  // renamed, still a card
                                         LanCase{"eth0", true, true},
                                         LanCase{"wwan0", false, false}));

INSTANTIATE_TEST_SUITE_P(
    Gatherers, LanInterfacesRule,
    testing::Values(LanCase{"br0", true, true},    // a card beside a virtual machine's tap
                    LanCase{"bond0", true, true},  // a card under a name of no rule
                    LanCase{"br1", true, true},    // through a bond
                    LanCase{"team0", true, true},  // the card after a veth
                    LanCase{"bond1", false, false}, LanCase{"br-lan", false, false},
                    LanCase{"brA", false, false}));  // ports in a loop

INSTANTIATE_TEST_SUITE_P(
    ContainersAndVirtualMachines, LanInterfacesRule,
    testing::Values(LanCase{"br-0123456789ab", false, false},  // even over a card
                    LanCase{"virbr0", false, false}, LanCase{"docker0", false, false},
                    LanCase{"lxcbr0", false, false}, LanCase{"vethab", false, false},
                    LanCase{"cni0", false, false}, LanCase{"flannel.1", false, false},
                    LanCase{"podman0", false, false}, LanCase{"tap0", false, false}));

INSTANTIATE_TEST_SUITE_P(Tunnels, LanInterfacesRule,
                         testing::Values(LanCase{"tun0", false, true},
                                         LanCase{"wg0", false, true}));

// What /sys/class/net does not show (another network namespace's interfaces) goes by its name.
INSTANTIATE_TEST_SUITE_P(UnknownToSysfs, LanInterfacesRule,
                         testing::Values(LanCase{"eth9", true, true}, LanCase{"wlan5", true, true},
                                         LanCase{"br9", false, true}, LanCase{"utun3", false, true},
                                         LanCase{"br-fedcba987654", false, false},
                                         LanCase{"ppp0", false, false}));

struct NameCase {
  const char* name;
  bool containerOrVirtualMachine;
};

class ContainerNames : public testing::TestWithParam<NameCase> {};

TEST_P(ContainerNames, TellDockerBridgesFromBridgesOfTheUser) {
  EXPECT_EQ(InterfaceNames::isContainerOrVirtualMachine(GetParam().name),
            GetParam().containerOrVirtualMachine)
      << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContainerNames,
    testing::Values(NameCase{"br-0123456789ab", true}, NameCase{"br-lan", false},
                    NameCase{"br-0123456789a", false},    // 11 digits
                    NameCase{"br-0123456789abc", false},  // 13 digits
                    NameCase{"br-0123456789AB", false},   // Docker writes lower case
                    NameCase{"br0", false}, NameCase{"flannel.1", true}));

}  // namespace
}  // namespace orva::net
