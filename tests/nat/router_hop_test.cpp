#include <gmock/gmock.h>

#include <chrono>

#include "nat/router_hop.h"
#include "platform/net/icmp_socket.h"
#include "router_chain_lab.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::RouterChainLab;

// The trace from the host of a lab of two routers, over each kind of ICMP socket.
TEST(RouterHopTrace, EachHopNamesItsRouterOverEitherSocket) {
  if (!test::canMakeNamespaces()) GTEST_SKIP() << "making network namespaces needs root";
  for (const bool pingSocket : {true, false}) {
    RouterChainLab lab(2, pingSocket);
    ASSERT_TRUE(lab.ready());
    const auto traced = lab.host().inside([] {
      const auto socket = net::IcmpSocket::open();
      const auto kind = socket ? std::optional(socket->kind()) : std::nullopt;
      const auto route = RouterChainLab::route();
      return std::tuple(kind, RouterHop::address(1, route, RouterChainLab::kTarget),
                        RouterHop::address(2, route, RouterChainLab::kTarget));
    });
    ASSERT_TRUE(traced.has_value());
    const auto& [kind, first, second] = *traced;
    // Without the group in ping_group_range the ping socket is refused, root or not.
    EXPECT_EQ(kind, pingSocket ? net::IcmpSocket::Kind::ping : net::IcmpSocket::Kind::raw);
    EXPECT_EQ(first, RouterChainLab::lanAddress(1)) << "ping socket " << pingSocket;
    EXPECT_EQ(second, RouterChainLab::lanAddress(2)) << "ping socket " << pingSocket;
  }
}

TEST(RouterHopTrace, RoutersDroppingIcmpGiveNothingWithinSixTurns) {
  if (!test::canMakeNamespaces()) GTEST_SKIP() << "making network namespaces needs root";
  RouterChainLab lab(2, true);
  ASSERT_TRUE(lab.ready());
  ASSERT_TRUE(lab.dropIcmp());
  const auto start = std::chrono::steady_clock::now();
  const auto traced = lab.host().inside(
      [] { return RouterHop::address(2, RouterChainLab::route(), RouterChainLab::kTarget); });
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(traced.has_value());
  EXPECT_EQ(*traced, std::nullopt);
  // Six receives of 0.4 s, three echoes sent.
  EXPECT_GE(took, 2300ms);
  EXPECT_LT(took, 2900ms);
  EXPECT_EQ(lab.echoesSent(2), 3);
}

}  // namespace
}  // namespace orva
