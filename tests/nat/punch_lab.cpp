#include "punch_lab.h"

#include <unistd.h>

#include <atomic>

#include "platform/net/system_host_resolver.h"

namespace orva::test {
namespace {

constexpr const char* kInternetHostSide = "203.0.113.1";
constexpr const char* kInternetPhoneSide = "198.51.100.1";
constexpr const char* kPhoneNatInsideGateway = "10.77.0.1";
constexpr const char* kCoturnPath = "/usr/bin/turnserver";

using Commands = std::vector<std::vector<std::string>>;

// Several labs may stand at once in one program, and several programs at once on one machine.
std::string freshPrefix() {
  static std::atomic<int> made{0};
  return "orva-pl-" + std::to_string(getpid()) + "-" + std::to_string(++made);
}

testing::AssertionResult runAll(const NetworkNamespace& place, const Commands& commands) {
  for (const auto& command : commands) {
    if (auto done = place.ip(command); !done) return done;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult execIn(const NetworkNamespace& place, std::vector<std::string> command) {
  command.insert(command.begin(), {"netns", "exec", place.name()});
  return runIp(command);
}

// One end of a link: the namespace, its interface and its address in a /24.
struct LabLinkEnd {
  const NetworkNamespace& place;
  std::string interface;
  std::string address;
};

// Joins `inner` to `outer` by a veth pair; `inner` leaves by way of `outer`.
testing::AssertionResult joinUpstream(const LabLinkEnd& outer, const LabLinkEnd& inner) {
  if (auto done = inner.place.ip({"link", "add", inner.interface, "type", "veth", "peer", "name",
                                  outer.interface, "netns", outer.place.name()});
      !done) {
    return done;
  }
  for (const auto* end : {&outer, &inner}) {
    if (auto done =
            runAll(end->place, {{"address", "add", end->address + "/24", "dev", end->interface},
                                {"link", "set", end->interface, "up"}});
        !done) {
      return done;
    }
  }
  return inner.place.ip({"route", "add", "default", "via", outer.address});
}

testing::AssertionResult forwards(const NetworkNamespace& place) {
  return execIn(place, {"sysctl", "-q", "-w", "net.ipv4.ip_forward=1"});
}

}  // namespace

PunchLab::PunchLab(Options options)
    : prefix_(freshPrefix()),
      host_(prefix_ + "-host"),
      internet_(prefix_ + "-inet"),
      phone_(prefix_ + "-phone"),
      ready_(testing::AssertionFailure()) {
  if (options.phoneBehindNat) phoneNat_.emplace(prefix_ + "-pnat");
  ready_ = build(options);
}

std::optional<std::string> PunchLab::unavailable(Options options) {
  if (!canMakeNamespaces()) return "making network namespaces needs root";
  if (options.stun && access(kCoturnPath, X_OK) != 0) return "no coturn (scripts/setup)";
  return std::nullopt;
}

std::string PunchLab::phoneAddress() const {
  return phoneBehindNat() ? kPhoneInsideAddress : kPhonePublicAddress;
}

SerialQueueRef PunchLab::queueIn(const NetworkNamespace& place, const std::string& label,
                                 SerialQueue::QoS qos) {
  return place.inside([&] { return SerialQueue::make(label, qos); }).value_or(nullptr);
}

std::string PunchLab::stunLog() const {
  std::string log;
  for (const auto& server : stun_) log += server->log();
  return log;
}

testing::AssertionResult PunchLab::build(const Options& options) {
  for (const NetworkNamespace* place : {&host_, &internet_, &phone_}) {
    if (!place->made()) return place->made();
    if (auto up = place->ip({"link", "set", "lo", "up"}); !up) return up;
  }
  if (phoneNat_) {
    if (!phoneNat_->made()) return phoneNat_->made();
    if (auto up = phoneNat_->ip({"link", "set", "lo", "up"}); !up) return up;
  }
  if (auto done = forwards(internet_); !done) return done;
  // On the loopback device: a dummy device takes a kernel module some machines lack.
  if (auto done =
          internet_.ip({"address", "add", std::string(kServicesAddress) + "/32", "dev", "lo"});
      !done) {
    return done;
  }
  if (auto done = wireHost(); !done) return done;
  if (auto done = phoneNat_ ? wirePhoneBehindNat() : wirePhone(); !done) return done;
  return options.stun ? startStun() : testing::AssertionSuccess();
}

testing::AssertionResult PunchLab::wireHost() const {
  return joinUpstream({internet_, "tohost", kInternetHostSide}, {host_, "eth0", kHostAddress});
}

testing::AssertionResult PunchLab::wirePhone() const {
  return joinUpstream({internet_, "tophone", kInternetPhoneSide},
                      {phone_, "eth0", kPhonePublicAddress});
}

testing::AssertionResult PunchLab::wirePhoneBehindNat() const {
  const auto& router = *phoneNat_;
  if (auto done = joinUpstream({internet_, "tophone", kInternetPhoneSide},
                               {router, "wan0", kPhonePublicAddress});
      !done) {
    return done;
  }
  if (auto done = joinUpstream({router, "lan0", kPhoneNatInsideGateway},
                               {phone_, "eth0", kPhoneInsideAddress});
      !done) {
    return done;
  }
  if (auto done = forwards(router); !done) return done;
  // Everything the phone sends out carries the router's address, as behind any NAT.
  for (const auto& command : std::vector<std::vector<std::string>>{
           {"nft", "add", "table", "ip", "orva_phone_nat"},
           {"nft", "add", "chain", "ip", "orva_phone_nat", "post",
            "{ type nat hook postrouting priority 100; policy accept; }"},
           {"nft", "add", "rule", "ip", "orva_phone_nat", "post", "oifname", "wan0",
            "masquerade"}}) {
    if (auto done = execIn(router, command); !done) return done;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult PunchLab::startStun() {
  for (const std::uint16_t port : {StunService::kPort, StunService::kAlternatePort}) {
    stun_.push_back(
        std::make_unique<CoturnServer>(internet_, kServicesAddress, port, folder_.path()));
    for (const NetworkNamespace* from : {&host_, &phone_}) {
      if (auto answering = stun_.back()->answering(*from); !answering) return answering;
    }
  }
  return testing::AssertionSuccess();
}

StunService PunchLab::stunFrom(const NetworkNamespace& place) const {
  auto resolver =
      place.inside([] { return std::make_shared<net::SystemHostResolver>(); }).value_or(nullptr);
  return StunService{kServicesAddress, std::move(resolver)};
}

}  // namespace orva::test
