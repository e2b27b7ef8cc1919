/*
 * Builds the home network, the internet and the phone behind its NAT, and starts the STUN servers
 * between them. The constructor runs build, which goes from the home lab to addresses and
 * firewalls, then the phone's wiring, then STUN, and stops at the first failure; that result is
 * what ready() gives. Later steps need the earlier ones, since the STUN check sends from the host
 * and from the phone across the finished network. Once it is built, tests run commands inside a
 * namespace and read back its rules or the servers' logs.
 */
#include "outside_access_lab.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <tuple>

#include "environment/process_control.h"
#include "nat/stun_service.h"

namespace orva::test {
namespace {

// Addresses are kept without a prefix length because outsideLabJoin uses the outer one twice: with
// /24 on the interface and bare as the gateway.
constexpr const char* kOutsideLabInternetPhoneSide = "198.51.100.1";
constexpr const char* kOutsideLabPhoneNatInside = "10.77.0.1";
constexpr const char* kOutsideLabPhoneAddress = "10.77.0.2";

// The input hook sees only packets meant for the router itself, so forwarded traffic is not
// touched here. Replies to what the router sent are not in state new and pass.
constexpr const char* kOutsideLabRouterFirewall = R"(table inet orva_home_firewall {
  chain in { type filter hook input priority 0; policy accept; iifname "wan0" ct state new drop; }
}
)";

// The process id separates test programs running at the same time, the counter separates labs
// within one: process 1234 gets orva-oa-1234-1, then orva-oa-1234-2.
std::string outsideLabPrefix() {
  static std::atomic<int> made{0};
  return "orva-oa-" + std::to_string(getpid()) + "-" + std::to_string(++made);
}

testing::AssertionResult outsideLabExec(const NetworkNamespace& place,
                                        std::vector<std::string> command) {
  command.insert(command.begin(), {"netns", "exec", place.name()});
  return runIp(command);
}

// Joins `inner` to `outer` by a veth pair, both ends in a /24; `inner` leaves by way of `outer`.
testing::AssertionResult outsideLabJoin(const NetworkNamespace& outer,
                                        const std::string& outerInterface,
                                        const std::string& outerAddress,
                                        const NetworkNamespace& inner,
                                        const std::string& innerInterface,
                                        const std::string& innerAddress) {
  // The pair is created from the inner namespace, with its other end placed straight into the
  // outer one.
  if (auto done = inner.ip({"link", "add", innerInterface, "type", "veth", "peer", "name",
                            outerInterface, "netns", outer.name()});
      !done) {
    return done;
  }
  const std::vector<std::tuple<const NetworkNamespace*, std::string, std::string>> ends{
      {&outer, outerInterface, outerAddress}, {&inner, innerInterface, innerAddress}};
  for (const auto& [place, interface, address] : ends) {
    if (auto done = place->ip({"address", "add", address + "/24", "dev", interface}); !done) {
      return done;
    }
    if (auto done = place->ip({"link", "set", interface, "up"}); !done) return done;
  }
  // This has to come last: the kernel refuses a gateway it cannot reach, and the /24 that reaches
  // it exists only once the inner end has its address and is up.
  return inner.ip({"route", "add", "default", "via", outerAddress});
}

// A file that cannot be opened gives an empty string.
std::string outsideLabText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

// The namespace names are built from prefix_, so it must stay declared before them. ready_ starts
// as a failure and is replaced once build has run, when all members exist.
OutsideAccessLab::OutsideAccessLab(int routers)
    : prefix_(outsideLabPrefix()),
      home_(routers, true),
      phoneNat_(prefix_ + "-pnat"),
      phone_(prefix_ + "-phone"),
      ready_(testing::AssertionFailure()) {
  ready_ = build();
}

// Checks in order and gives only the first reason found; nullopt means the lab can be built.
std::optional<std::string> OutsideAccessLab::unavailable() {
  if (!canMakeNamespaces()) return "making network namespaces needs root";
  if (!MiniUPnPd::installed()) return "no miniupnpd (scripts/setup)";
  if (access("/usr/bin/turnserver", X_OK) != 0) return "no coturn (scripts/setup)";
  return std::nullopt;
}

testing::AssertionResult OutsideAccessLab::build() {
  if (!home_.ready()) return home_.ready();
  for (const NetworkNamespace* place : {&phoneNat_, &phone_}) {
    if (!place->made()) return place->made();
    if (auto up = place->ip({"link", "set", "lo", "up"}); !up) return up;
  }
  const auto& net = internet();
  // The internet namespace joins the routers' side to the phone's, so it has to forward packets
  // between its two interfaces.
  if (auto done = outsideLabExec(net, {"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"}); !done) {
    return done;
  }
  // On the loopback device: a dummy device takes a kernel module some machines lack.
  if (auto done = net.ip({"address", "add", std::string(kServicesAddress) + "/32", "dev", "lo"});
      !done) {
    return done;
  }
  // Like a home router's firewall, no router takes anything unasked from its WAN side for itself,
  // nor keeps a record of it: only a port map or a punch lets a phone in.
  for (int index = 1; index <= home_.routers(); ++index) {
    if (auto done = home_.nft(home_.router(index), kOutsideLabRouterFirewall); !done) return done;
  }
  if (auto done = wirePhone(); !done) return done;
  return startStun();
}

testing::AssertionResult OutsideAccessLab::wirePhone() const {
  // The NAT's outer wire gives it a default route to the internet, the inner one gives the phone a
  // default route to the NAT.
  if (auto done = outsideLabJoin(internet(), "tophone", kOutsideLabInternetPhoneSide, phoneNat_,
                                 "wan0", kPhonePublicAddress);
      !done) {
    return done;
  }
  if (auto done = outsideLabJoin(phoneNat_, "lan0", kOutsideLabPhoneNatInside, phone_, "eth0",
                                 kOutsideLabPhoneAddress);
      !done) {
    return done;
  }
  if (auto done = outsideLabExec(phoneNat_, {"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"});
      !done) {
    return done;
  }
  // Everything the phone sends out carries its NAT's address, as on a carrier's network; its
  // datagrams leave from one known port, the one its STUN server would show it. What comes in
  // unasked is dropped before the NAT keeps any record of it, as by a NAT's firewall.
  const auto udpPort = std::to_string(kPhonePublicUdpPort);
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"nft", "add", "table", "ip", "orva_outside_nat"},
           {"nft", "add", "chain", "ip", "orva_outside_nat", "post",
            "{ type nat hook postrouting priority 100; policy accept; }"},
           {"nft", "add", "rule", "ip", "orva_outside_nat", "post", "oifname", "wan0", "meta",
            "l4proto", "udp", "masquerade", "to", ":" + udpPort},
           {"nft", "add", "rule", "ip", "orva_outside_nat", "post", "oifname", "wan0",
            "masquerade"},
           {"nft", "add", "chain", "ip", "orva_outside_nat", "in",
            "{ type filter hook input priority 0; policy accept; }"},
           {"nft", "add", "rule", "ip", "orva_outside_nat", "in", "iifname", "wan0", "ct", "state",
            "new", "drop"}}) {
    if (auto done = outsideLabExec(phoneNat_, command); !done) return done;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult OutsideAccessLab::startStun() {
  for (const std::uint16_t port : {StunService::kPort, StunService::kAlternatePort}) {
    // The server is stored before it is asked, so stunLog covers it even when it does not answer.
    stun_.push_back(
        std::make_unique<CoturnServer>(internet(), kServicesAddress, port, folder_.path()));
    // The cast gives both list entries the same pointer type; in this non-const method &phone_
    // would otherwise be a pointer to non-const.
    for (const NetworkNamespace* from :
         {&home_.host(), static_cast<const NetworkNamespace*>(&phone_)}) {
      if (auto answering = stun_.back()->answering(*from); !answering) return answering;
    }
  }
  return testing::AssertionSuccess();
}

// Returns -1 when the process could not be started, otherwise what waitForExit reports.
int OutsideAccessLab::run(const NetworkNamespace& place, const std::vector<std::string>& command,
                          const std::filesystem::path& output) const {
  std::vector<std::string> arguments{"ip", "netns", "exec", place.name()};
  arguments.insert(arguments.end(), command.begin(), command.end());
  const pid_t process = startProcess(arguments, {}, -1, output);
  return process > 0 ? waitForExit(process) : -1;
}

// The listing goes through a file in the lab's own folder, removed once read. Empty text can mean
// that nft failed or that the namespace has no rules.
std::string OutsideAccessLab::rules(const NetworkNamespace& place) const {
  const auto listing = folder_ / "ruleset.txt";
  if (run(place, {"nft", "list", "ruleset"}, listing) != 0) return {};
  auto text = outsideLabText(listing);
  std::filesystem::remove(listing);
  return text;
}

// The logs are joined in the order the servers were started, kPort before kAlternatePort.
std::string OutsideAccessLab::stunLog() const {
  std::string log;
  for (const auto& server : stun_) log += server->log();
  return log;
}

}  // namespace orva::test
