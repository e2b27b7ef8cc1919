#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nat/primary_route.h"
#include "network_namespace.h"
#include "support/temp_dir.h"

namespace orva::test {

// Routers in a row, each in a network namespace of its own, between the computer under test and
// "the internet": host – r1 – r2 … – net. Every router forwards and masquerades onto its WAN
// side, as a home router does, so ICMP errors, SSDP answers and HTTP find their way back through
// all of them. Nothing here has a route out of the namespaces; all of them go with the object.
//
//   host   eth0 10.61.1.2/24, default via 10.61.1.1
//   r<i>   lan0 10.61.<i>.1/24; wan0 10.61.<i+1>.2/24 (the outermost: 198.20.0.2/24)
//   net    eth0 198.20.0.1/24: the trace target
class RouterChainLab {
 public:
  static constexpr const char* kTarget = "198.20.0.1";

  // `routers` from 1 to 3. `pingSocket`: the host's group may open unprivileged ICMP sockets
  // (net.ipv4.ping_group_range), else only a raw socket traces.
  RouterChainLab(int routers, bool pingSocket);
  RouterChainLab(const RouterChainLab&) = delete;
  RouterChainLab& operator=(const RouterChainLab&) = delete;

  // Everything was set up; a failure carries the command that failed.
  testing::AssertionResult ready() const { return ready_; }

  const NetworkNamespace& host() const { return *host_; }
  const NetworkNamespace& router(int index) const { return *routers_.at(index - 1); }
  int routers() const { return static_cast<int>(routers_.size()); }
  // "net", where the outermost router leads; a lab that grows this one puts its internet there.
  const NetworkNamespace& internet() const { return *net_; }

  // The route the host leaves by.
  static PrimaryRoute route() { return {"10.61.1.1", "eth0", "10.61.1.2"}; }
  // Router i's addresses.
  static std::string lanAddress(int index);
  std::string wanAddress(int index) const;

  // Runs nft in a namespace with a ruleset given as text.
  testing::AssertionResult nft(const NetworkNamespace& place, const std::string& rules) const;
  // Every router drops the ICMP it would send or forward.
  testing::AssertionResult dropIcmp() const;
  // How many echo requests the host has sent with this time to live since the lab was made.
  int echoesSent(int timeToLive) const;

 private:
  testing::AssertionResult build(bool pingSocket);
  testing::AssertionResult wireRouter(int index);
  testing::AssertionResult sysctl(const NetworkNamespace& place, const std::string& setting) const;

  TempDir folder_;
  mutable int rulesWritten_ = 0;
  std::optional<NetworkNamespace> host_;
  std::vector<std::unique_ptr<NetworkNamespace>> routers_;
  std::optional<NetworkNamespace> net_;
  testing::AssertionResult ready_;
};

// miniupnpd as router i of a lab, answering on lan0 and mapping onto wan0; stopped with the
// object. It refuses to map when its WAN address is private, so only the outermost router of a
// lab can be one.
class MiniUPnPd {
 public:
  static constexpr const char* kUdn = "uuid:3e2f6a1c-0000-4000-8000-0000000000bb";

  MiniUPnPd(const RouterChainLab& lab, int index);
  ~MiniUPnPd();
  MiniUPnPd(const MiniUPnPd&) = delete;
  MiniUPnPd& operator=(const MiniUPnPd&) = delete;

  static bool installed();
  // Started and listening, or why not, with its log.
  testing::AssertionResult listening() const;
  std::string log() const;
  // The description URL that a search finds.
  std::string descriptionURL() const;

 private:
  int index_;
  TempDir folder_;
  pid_t pid_ = -1;
  testing::AssertionResult started_;
};

}  // namespace orva::test
