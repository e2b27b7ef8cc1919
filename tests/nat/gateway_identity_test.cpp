#include "nat/gateway_identity.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include "network_namespace.h"

namespace orva {
namespace {

using HardwareAddress = std::array<std::uint8_t, 6>;

// The computer under test in namespace "host" with two links, eth0 (10.78.0.2/24) and eth1
// (10.79.0.2/24), to a peer namespace; the neighbour entries are written by hand, so no
// resolution traffic is needed.
class GatewayIdentityReading : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::canMakeNamespaces()) GTEST_SKIP() << "making network namespaces needs root";
    const auto prefix = "orva-arp-" + std::to_string(getpid());
    host_.emplace(prefix + "-host");
    peer_.emplace(prefix + "-peer");
    ASSERT_TRUE(host_->made());
    ASSERT_TRUE(peer_->made());
    ASSERT_NO_FATAL_FAILURE(addWire("eth0", "10.78.0.2/24"));
    ASSERT_NO_FATAL_FAILURE(addWire("eth1", "10.79.0.2/24"));
  }

  void addWire(const std::string& name, const std::string& address) {
    ASSERT_TRUE(host_->ip(
        {"link", "add", name, "type", "veth", "peer", "name", name, "netns", peer_->name()}));
    ASSERT_TRUE(host_->ip({"address", "add", address, "dev", name}));
    ASSERT_TRUE(host_->ip({"link", "set", name, "up"}));
    ASSERT_TRUE(peer_->ip({"link", "set", name, "up"}));
  }

  void addNeighbour(const std::string& address, const std::string& hardware,
                    const std::string& interface, const std::string& state) {
    ASSERT_TRUE(host_->ip(
        {"neigh", "replace", address, "lladdr", hardware, "dev", interface, "nud", state}));
  }

  std::optional<HardwareAddress> fromTable(const std::string& gateway,
                                           const std::string& interface) {
    return host_->inside([&] { return GatewayIdentity::fromTable(gateway, interface); })
        .value_or(std::nullopt);
  }

  std::optional<std::string> fromTool(const std::string& gateway, const std::string& interface) {
    return host_->inside([&] { return GatewayIdentity::fromTool(gateway, interface); })
        .value_or(std::nullopt);
  }

  std::optional<test::NetworkNamespace> host_;
  std::optional<test::NetworkNamespace> peer_;
};

TEST_F(GatewayIdentityReading, ReadsAPermanentEntryFromTheTableAndTheTool) {
  ASSERT_NO_FATAL_FAILURE(addNeighbour("10.78.0.1", "02:1a:2b:3c:4d:5e", "eth0", "permanent"));
  ASSERT_NO_FATAL_FAILURE(addNeighbour("10.78.0.9", "02:00:00:00:00:09", "eth0", "permanent"));
  EXPECT_EQ(fromTable("10.78.0.1", "eth0"), (HardwareAddress{0x02, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}));
  EXPECT_EQ(fromTool("10.78.0.1", "eth0"), "02:1a:2b:3c:4d:5e");
}

TEST_F(GatewayIdentityReading, AnEntryOnAnotherInterfaceGivesNothing) {
  ASSERT_NO_FATAL_FAILURE(addNeighbour("10.78.0.1", "02:1a:2b:3c:4d:5e", "eth0", "permanent"));
  EXPECT_EQ(fromTable("10.78.0.1", "eth1"), std::nullopt);
  EXPECT_EQ(fromTool("10.78.0.1", "eth1"), std::nullopt);
  EXPECT_EQ(fromTable("10.78.0.1", "eth7"), std::nullopt) << "no such interface";
}

TEST_F(GatewayIdentityReading, AFailedEntryGivesNothing) {
  ASSERT_TRUE(host_->ip({"neigh", "replace", "10.78.0.1", "dev", "eth0", "nud", "failed"}));
  EXPECT_EQ(fromTable("10.78.0.1", "eth0"), std::nullopt);
  EXPECT_EQ(fromTable("10.78.0.5", "eth0"), std::nullopt) << "no entry at all";
}

}  // namespace
}  // namespace orva
