#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network_namespace.h"
#include "router_chain_lab.h"
#include "stun_lab.h"
#include "support/temp_dir.h"

namespace orva::test {

// A home network and the internet around it, for access from outside end to end: the computer
// behind one or more routers in a row (a router-chain lab, whose routers a test makes into UPnP
// routers of its choice), an internet that carries a services address with coturn as the STUN
// server on both its ports (a test puts servers of its own there too), and a phone outside behind
// a NAT of its own. The public-looking addresses exist only inside these namespaces; nothing has
// a route out, and every namespace and daemon goes with the object.
//
//   host        eth0 10.61.1.2/24, default via the first router (as in the router-chain lab)
//   r<i>        the routers in a row; the outermost one's WAN is 198.20.0.2/24; none takes
//               anything unasked from its WAN side for itself
//   internet    eth0 198.20.0.1/24, tophone 198.51.100.1/24, lo 192.0.2.10/32 (the services)
//   phone-nat   wan0 198.51.100.2/24, default via 198.51.100.1; lan0 10.77.0.1/24; masquerade,
//               the phone's datagrams from port 40001; nothing unasked comes in
//   phone       eth0 10.77.0.2/24, default via 10.77.0.1
class OutsideAccessLab {
 public:
  static constexpr const char* kHostAddress = "10.61.1.2";
  // The outermost router's WAN address: what the internet sees of the home network.
  static constexpr const char* kRouterPublicAddress = "198.20.0.2";
  static constexpr const char* kServicesAddress = "192.0.2.10";
  static constexpr const char* kPhonePublicAddress = "198.51.100.2";
  // The port the phone's NAT gives every datagram the phone sends out.
  static constexpr std::uint16_t kPhonePublicUdpPort = 40001;

  explicit OutsideAccessLab(int routers);
  OutsideAccessLab(const OutsideAccessLab&) = delete;
  OutsideAccessLab& operator=(const OutsideAccessLab&) = delete;

  // Whether this machine can have the lab at all (root, miniupnpd, coturn); the reason when not,
  // for GTEST_SKIP.
  static std::optional<std::string> unavailable();

  // Everything was set up and STUN answers the host and the phone; a failure carries the command
  // that failed or coturn's log.
  testing::AssertionResult ready() const { return ready_; }

  const RouterChainLab& home() const { return home_; }
  const NetworkNamespace& host() const { return home_.host(); }
  const NetworkNamespace& internet() const { return home_.internet(); }
  const NetworkNamespace& phone() const { return phone_; }

  // Runs a command inside a namespace with its output in `output`; its exit status.
  int run(const NetworkNamespace& place, const std::vector<std::string>& command,
          const std::filesystem::path& output) const;
  // The nft ruleset of a namespace as text (miniupnpd's port maps among it).
  std::string rules(const NetworkNamespace& place) const;

  std::string stunLog() const;

 private:
  testing::AssertionResult build();
  testing::AssertionResult wirePhone() const;
  testing::AssertionResult startStun();

  TempDir folder_;
  const std::string prefix_;
  RouterChainLab home_;
  NetworkNamespace phoneNat_;
  NetworkNamespace phone_;
  // Declared after the namespaces: the daemons stop before their namespace goes.
  std::vector<std::unique_ptr<CoturnServer>> stun_;
  testing::AssertionResult ready_;
};

}  // namespace orva::test
