// The kinds of this machine's own addresses, read from its interfaces and /sys/class/net.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "nat/network_info.h"
#include "panel/model/address_kinds.h"

namespace orva {
namespace {

// The addresses the application hands the controller to publish, each back once and in order,
// whatever kind this machine's interfaces give them.
TEST(AddressKindsOnThisMachine, EveryPublishedAddressComesBackOnceInOrder) {
  const std::vector<std::string> published = NetworkInfo::ipv4Addresses();
  if (published.empty()) GTEST_SKIP() << "this machine has no address of its own network";

  const Texts korean;
  AddressKinds kinds(AddressKinds::thisMachine(), korean);
  std::vector<std::string> labelled;
  for (const auto& address : kinds.label(published)) {
    labelled.push_back(address.text);
    if (address.kind) {
      EXPECT_THAT(*address.kind, testing::AnyOf("VPN", "Wi-Fi", "이더넷")) << address.text;
    }
  }
  EXPECT_EQ(labelled, published);
}

}  // namespace
}  // namespace orva
