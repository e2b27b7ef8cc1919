#include "platform/net/interface_shapes.h"

#include <gmock/gmock.h>

#include <fstream>

#include "support/temp_dir.h"

namespace orva::net {
namespace {

namespace fs = std::filesystem;
using Kind = InterfaceShapes::Shape::Kind;
using Shape = InterfaceShapes::Shape;
using testing::IsEmpty;

// A /sys/class/net of the kinds a desktop meets, laid out as the kernel lays it out: links to the
// device and to the ports, folders for bridges and bonds, small text files.
class InterfaceShapesReading : public testing::Test {
 protected:
  fs::path interface(const std::string& name, const std::string& type = "1") {
    const auto folder = dir_ / name;
    fs::create_directories(folder);
    write(folder / "type", type + "\n");
    write(folder / "uevent", "INTERFACE=" + name + "\nIFINDEX=2\n");
    return folder;
  }

  fs::path card(const std::string& name, const std::string& type = "1") {
    auto folder = interface(name, type);
    fs::create_directory_symlink("../../../0000:00:1f.6", folder / "device");
    return folder;
  }

  static void write(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

  static void link(const fs::path& folder, const std::string& entry) {
    fs::create_directory_symlink("../" + entry, folder / entry);
  }

  test::TempDir dir_;
};

TEST_F(InterfaceShapesReading, TellsCardsWifiTunnelsBridgesBondsAndTeamsWithTheirPorts) {
  card("enp3s0");
  fs::create_directories(card("wlp2s0") / "wireless");
  link(card("wlan1"), "phy80211");  // drivers without the wireless extensions
  card("wwan0", "65534");           // a modem: a card, but no Ethernet framing
  interface("vethab");
  interface("tun0", "65534");
  interface("wg0", "65534");
  interface("ppp0", "512");

  auto bridge = interface("br0");
  fs::create_directories(bridge / "bridge");
  fs::create_directories(bridge / "brif");
  link(bridge / "brif", "enp3s0");
  link(bridge / "brif", "vethab");
  link(bridge, "lower_enp3s0");  // newer kernels link bridge ports both ways

  auto bond = interface("bond0");
  fs::create_directories(bond / "bonding");
  link(bond, "lower_enp5s0");
  link(bond, "lower_enp4s0");
  link(bond, "upper_br1");

  auto team = interface("team0");
  write(team / "uevent", "DEVTYPE=team\nINTERFACE=team0\nIFINDEX=9\n");
  link(team, "lower_eth1");

  // A VLAN links to what it runs on, yet gathers nothing.
  link(interface("vlan10"), "lower_enp3s0");

  const InterfaceShapes::Map expected{
      {"enp3s0", Shape{Kind::single, true, {}, false, false}},
      {"wlp2s0", Shape{Kind::single, true, {}, true, false}},
      {"wlan1", Shape{Kind::single, true, {}, true, false}},
      {"wwan0", Shape{}},
      {"vethab", Shape{}},
      {"tun0", Shape{Kind::single, false, {}, false, true}},
      {"wg0", Shape{Kind::single, false, {}, false, true}},
      {"ppp0", Shape{Kind::single, false, {}, false, true}},
      {"br0", Shape{Kind::bridge, false, {"enp3s0", "vethab"}, false, false}},
      {"bond0", Shape{Kind::bond, false, {"enp4s0", "enp5s0"}, false, false}},
      {"team0", Shape{Kind::team, false, {"eth1"}, false, false}},
      {"vlan10", Shape{}},
  };
  EXPECT_EQ(InterfaceShapes::read(dir_.path()), expected);
}

TEST_F(InterfaceShapesReading, GivesNothingWithoutTheFolder) {
  EXPECT_THAT(InterfaceShapes::read(dir_ / "missing"), IsEmpty());
  EXPECT_THAT(InterfaceShapes::read(dir_.path()), IsEmpty());
}

}  // namespace
}  // namespace orva::net
