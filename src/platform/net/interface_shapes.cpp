#include "platform/net/interface_shapes.h"

#include <algorithm>
#include <fstream>
#include <string_view>
#include <system_error>

namespace orva::net::InterfaceShapes {
namespace {

namespace fs = std::filesystem;

bool isPresent(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

// The ARPHRD_* number of the link; 0 when it cannot be read.
int linkType(const fs::path& interface) {
  std::ifstream type(interface / "type");
  int number = 0;
  return (type >> number) ? number : 0;
}

constexpr int kEthernetLink = 1;
constexpr int kPPPLink = 512;
constexpr int kHeaderlessLink = 65534;

bool isWireless(const fs::path& interface) {
  return isPresent(interface / "wireless") || isPresent(interface / "phy80211");
}

// The team driver leaves no folder of its own; it names its device type in the uevent file.
bool isTeam(const fs::path& interface) {
  std::ifstream uevent(interface / "uevent");
  std::string line;
  while (std::getline(uevent, line)) {
    if (line == "DEVTYPE=team") return true;
  }
  return false;
}

Shape::Kind kindOf(const fs::path& interface) {
  if (isPresent(interface / "bridge")) return Shape::Kind::bridge;
  if (isPresent(interface / "bonding")) return Shape::Kind::bond;
  if (isTeam(interface)) return Shape::Kind::team;
  return Shape::Kind::single;
}

// A bridge lists its ports in brif/; bonds and teams link each port as lower_<name>.
std::vector<std::string> portsOf(const fs::path& interface, Shape::Kind kind) {
  std::vector<std::string> ports;
  std::error_code error;
  if (kind == Shape::Kind::bridge) {
    for (const auto& entry : fs::directory_iterator(interface / "brif", error)) {
      ports.push_back(entry.path().filename().string());
    }
    return ports;
  }
  constexpr std::string_view kLower = "lower_";
  for (const auto& entry : fs::directory_iterator(interface, error)) {
    const auto name = entry.path().filename().string();
    if (name.starts_with(kLower)) ports.push_back(name.substr(kLower.size()));
  }
  return ports;
}

}  // namespace

Map read(const fs::path& classNet) {
  Map shapes;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(classNet, error)) {
    const auto& interface = entry.path();
    Shape shape;
    shape.kind = kindOf(interface);
    const bool onDevice = isPresent(interface / "device");
    const int type = linkType(interface);
    shape.ethernetCard = onDevice && type == kEthernetLink;
    shape.wireless = isWireless(interface);
    shape.tunnel = !onDevice && (type == kHeaderlessLink || type == kPPPLink);
    if (shape.kind != Shape::Kind::single) {
      shape.ports = portsOf(interface, shape.kind);
      // The folder's order is the file system's; a sorted list reads the same every time.
      std::ranges::sort(shape.ports);
    }
    shapes.emplace(interface.filename().string(), std::move(shape));
  }
  return shapes;
}

}  // namespace orva::net::InterfaceShapes
