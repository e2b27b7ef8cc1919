#include "router_chain_lab.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "environment/process_control.h"
#include "miniupnpd_chains.h"

namespace orva::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kOutermostWan = "198.20.0.2";

std::string textOf(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Counts the host's echo requests per time to live, as the output hook sees them leave.
std::string echoCounters() {
  std::string rules =
      "table inet orva_probe {\n  chain out {\n"
      "    type filter hook output priority 0; policy accept;\n";
  for (int ttl = 1; ttl <= 4; ++ttl) {
    rules += "    icmp type echo-request ip ttl " + std::to_string(ttl) + " counter comment \"ttl" +
             std::to_string(ttl) + "\"\n";
  }
  return rules + "  }\n}\n";
}

// A home router's NAT: everything leaving by the WAN side carries the router's address.
constexpr const char* kMasquerade = R"(table ip orva_nat {
  chain post { type nat hook postrouting priority 100; policy accept; oifname "wan0" masquerade; }
}
)";

constexpr const char* kDropIcmp = R"(table inet orva_drop {
  chain passing {
    type filter hook forward priority 0; policy accept;
    meta l4proto icmp drop
  }
  chain leaving {
    type filter hook output priority 0; policy accept;
    meta l4proto icmp drop
  }
}
)";

}  // namespace

RouterChainLab::RouterChainLab(int routers, bool pingSocket) : ready_(testing::AssertionSuccess()) {
  // Several labs may stand at once in one program.
  static std::atomic<int> made{0};
  const auto prefix = "orva-rc-" + std::to_string(getpid()) + "-" + std::to_string(++made);
  host_.emplace(prefix + "-host");
  for (int index = 1; index <= routers; ++index) {
    routers_.push_back(std::make_unique<NetworkNamespace>(prefix + "-r" + std::to_string(index)));
  }
  net_.emplace(prefix + "-net");
  ready_ = build(pingSocket);
}

std::string RouterChainLab::lanAddress(int index) {
  return "10.61." + std::to_string(index) + ".1";
}

std::string RouterChainLab::wanAddress(int index) const {
  if (index == routers()) return kOutermostWan;
  return "10.61." + std::to_string(index + 1) + ".2";
}

testing::AssertionResult RouterChainLab::build(bool pingSocket) {
  for (const NetworkNamespace* place : {&*host_, &*net_}) {
    if (!place->made()) return place->made();
    if (auto up = place->ip({"link", "set", "lo", "up"}); !up) return up;
  }
  for (const auto& place : routers_) {
    if (!place->made()) return place->made();
    if (auto up = place->ip({"link", "set", "lo", "up"}); !up) return up;
  }
  const std::vector<std::vector<std::string>> hostSide{
      {"link", "add", "eth0", "type", "veth", "peer", "name", "lan0", "netns", routers_[0]->name()},
      {"address", "add", "10.61.1.2/24", "dev", "eth0"},
      {"link", "set", "eth0", "up"},
      {"route", "add", "default", "via", "10.61.1.1"},
  };
  for (const auto& command : hostSide) {
    if (auto done = host_->ip(command); !done) return done;
  }
  for (int index = 1; index <= routers(); ++index) {
    if (auto wired = wireRouter(index); !wired) return wired;
  }
  if (auto done = net_->ip({"address", "add", std::string(kTarget) + "/24", "dev", "eth0"});
      !done) {
    return done;
  }
  if (auto done = net_->ip({"link", "set", "eth0", "up"}); !done) return done;
  const auto range =
      pingSocket ? "net.ipv4.ping_group_range=0 2147483647" : "net.ipv4.ping_group_range=1 0";
  if (auto done = sysctl(*host_, range); !done) return done;
  return nft(*host_, echoCounters());
}

testing::AssertionResult RouterChainLab::wireRouter(int index) {
  const auto& place = *routers_[static_cast<std::size_t>(index - 1)];
  const bool outermost = index == routers();
  const auto& outside = outermost ? *net_ : *routers_[static_cast<std::size_t>(index)];
  const auto outsidePeer = outermost ? "eth0" : "lan0";
  const auto outsideGateway = outermost ? std::string(kTarget) : lanAddress(index + 1);
  const std::vector<std::vector<std::string>> commands{
      {"address", "add", lanAddress(index) + "/24", "dev", "lan0"},
      {"link", "set", "lan0", "up"},
      {"link", "add", "wan0", "type", "veth", "peer", "name", outsidePeer, "netns", outside.name()},
      {"address", "add", wanAddress(index) + "/24", "dev", "wan0"},
      {"link", "set", "wan0", "up"},
  };
  for (const auto& command : commands) {
    if (auto done = place.ip(command); !done) return done;
  }
  if (!outermost) {
    if (auto done = outside.ip({"link", "set", "lan0", "up"}); !done) return done;
  }
  if (auto done = place.ip({"route", "add", "default", "via", outsideGateway}); !done) return done;
  if (auto done = sysctl(place, "net.ipv4.ip_forward=1"); !done) return done;
  return nft(place, kMasquerade);
}

testing::AssertionResult RouterChainLab::sysctl(const NetworkNamespace& place,
                                                const std::string& setting) const {
  return runIp({"netns", "exec", place.name(), "sysctl", "-q", "-w", setting});
}

testing::AssertionResult RouterChainLab::nft(const NetworkNamespace& place,
                                             const std::string& rules) const {
  const auto file = folder_ / ("rules-" + std::to_string(++rulesWritten_) + ".nft");
  std::ofstream(file) << rules;
  return runIp({"netns", "exec", place.name(), "nft", "-f", file.string()});
}

testing::AssertionResult RouterChainLab::dropIcmp() const {
  for (const auto& place : routers_) {
    if (auto done = nft(*place, kDropIcmp); !done) return done;
  }
  return testing::AssertionSuccess();
}

int RouterChainLab::echoesSent(int timeToLive) const {
  const auto listing = folder_ / "counters.txt";
  const pid_t lister = startProcess(
      {"ip", "netns", "exec", host_->name(), "nft", "list", "table", "inet", "orva_probe"}, {}, -1,
      listing);
  if (waitForExit(lister) != 0) return -1;
  const std::regex counter("packets ([0-9]+) bytes [0-9]+ comment \"ttl" +
                           std::to_string(timeToLive) + "\"");
  std::smatch found;
  const auto text = textOf(listing);
  std::filesystem::remove(listing);
  if (!std::regex_search(text, found, counter)) return -1;
  return std::stoi(found[1]);
}

bool MiniUPnPd::installed() { return access("/usr/sbin/miniupnpd", X_OK) == 0; }

MiniUPnPd::MiniUPnPd(const RouterChainLab& lab, int index)
    : index_(index), started_(testing::AssertionSuccess()) {
  const auto& place = lab.router(index);
  if (auto loaded = lab.nft(place, kMiniUPnPdChains); !loaded) {
    started_ = loaded;
    return;
  }
  const auto lan = RouterChainLab::lanAddress(index);
  const auto subnet = lan.substr(0, lan.rfind('.')) + ".0/24";
  const auto configuration = folder_ / "miniupnpd.conf";
  // secure_mode: a client may only map ports to itself.
  std::ofstream(configuration) << "ext_ifname=wan0\nlistening_ip=lan0\nhttp_port=5555\n"
                                  "enable_natpmp=no\nenable_upnp=yes\nsecure_mode=yes\n"
                                  "system_uptime=yes\nuuid="
                               << std::string(kUdn).substr(5)
                               << "\nupnp_table_name=filter\nupnp_nat_table_name=filter\n"
                                  "upnp_forward_chain=miniupnpd\n"
                                  "upnp_nat_chain=prerouting_miniupnpd\n"
                                  "upnp_nat_postrouting_chain=postrouting_miniupnpd\n"
                                  "allow 1024-65535 "
                               << subnet << " 1024-65535\ndeny 0-65535 0.0.0.0/0 0-65535\n";
  pid_ = startProcess({"ip", "netns", "exec", place.name(), "miniupnpd", "-f",
                       configuration.string(), "-d", "-P", (folder_ / "miniupnpd.pid").string()},
                      {}, -1, folder_ / "miniupnpd.log");
}

MiniUPnPd::~MiniUPnPd() {
  if (pid_ > 0) stopProcess(pid_);
}

testing::AssertionResult MiniUPnPd::listening() const {
  if (!started_) return started_;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (log().find("HTTP listening") != std::string::npos) return testing::AssertionSuccess();
    std::this_thread::sleep_for(20ms);
  }
  return testing::AssertionFailure() << "miniupnpd did not listen:\n" << log();
}

std::string MiniUPnPd::log() const { return textOf(folder_ / "miniupnpd.log"); }

std::string MiniUPnPd::descriptionURL() const {
  return "http://" + RouterChainLab::lanAddress(index_) + ":5555/rootDesc.xml";
}

}  // namespace orva::test
