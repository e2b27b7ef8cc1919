#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nat/stun_service.h"
#include "network_namespace.h"
#include "platform/dispatch/serial_queue.h"
#include "stun_lab.h"
#include "support/temp_dir.h"

namespace orva::test {

// What a punch lab is made with.
struct PunchLabOptions {
  bool phoneBehindNat = false;
  // coturn on the services address; a test that only needs the network can leave it out.
  bool stun = true;
};

// A small internet for hole punching, made of network namespaces: the computer ("host") and a
// phone, each with an address that counts as public, joined through "internet", which forwards
// between them and runs coturn as the STUN server on ports 3478 and 53. Optionally the phone sits
// behind a NAT of its own ("phone-nat", masquerading like a carrier's or a home router's).
// The addresses are documentation ranges that exist only inside these namespaces; nothing has a
// route out, and every namespace and daemon goes with the object.
//
//   host       eth0 203.0.113.2/24, default via 203.0.113.1
//   internet   tohost 203.0.113.1/24, tophone 198.51.100.1/24, lo 192.0.2.10/32 (coturn)
//   phone      eth0 198.51.100.2/24, default via 198.51.100.1
//   behind a NAT instead:
//   phone      eth0 10.77.0.2/24, default via 10.77.0.1
//   phone-nat  lan0 10.77.0.1/24; wan0 198.51.100.2/24, default via 198.51.100.1, masquerade
//
// Code runs "inside" a namespace on a thread that entered it: a serial queue made there (its
// thread is made on the spot) keeps every socket it opens in that namespace, so a punch door or a
// tester made inside `host`, or a test phone connecting from inside `phone`, works there while
// the rest of the program stays where it is.
class PunchLab {
 public:
  using Options = PunchLabOptions;

  static constexpr const char* kHostAddress = "203.0.113.2";
  // Where the STUN server answers; a test may put servers of its own on it too (from a thread or
  // queue inside `internet`).
  static constexpr const char* kServicesAddress = "192.0.2.10";
  // The phone as the internet sees it, with or without its NAT.
  static constexpr const char* kPhonePublicAddress = "198.51.100.2";
  // The phone's own address behind its NAT.
  static constexpr const char* kPhoneInsideAddress = "10.77.0.2";

  PunchLab() : PunchLab(Options{}) {}
  explicit PunchLab(Options options);
  PunchLab(const PunchLab&) = delete;
  PunchLab& operator=(const PunchLab&) = delete;

  // Whether this machine can have a lab at all (root, and coturn when asked for); the reason
  // when not, for GTEST_SKIP.
  static std::optional<std::string> unavailable(Options options = {});

  // Everything was set up and the STUN server answers the host and the phone; a failure carries
  // the command that failed or coturn's log.
  testing::AssertionResult ready() const { return ready_; }

  const NetworkNamespace& host() const { return host_; }
  const NetworkNamespace& internet() const { return internet_; }
  const NetworkNamespace& phone() const { return phone_; }
  // Only with `phoneBehindNat`.
  const NetworkNamespace* phoneNat() const { return phoneNat_ ? &*phoneNat_ : nullptr; }
  bool phoneBehindNat() const { return phoneNat_.has_value(); }

  // The phone's own interface address: public, or the inside one behind its NAT.
  std::string phoneAddress() const;

  // The STUN server as the host's and the phone's probes use it: its address, looked up by a
  // resolver made inside that side's namespace.
  StunService hostStun() const { return stunFrom(host_); }
  StunService phoneStun() const { return stunFrom(phone_); }

  // A serial queue whose thread lives in `place`.
  static SerialQueueRef queueIn(const NetworkNamespace& place, const std::string& label,
                                SerialQueue::QoS qos = SerialQueue::QoS::userInitiated);

  // What coturn wrote, for a failure message.
  std::string stunLog() const;

 private:
  testing::AssertionResult build(const Options& options);
  testing::AssertionResult wireHost() const;
  testing::AssertionResult wirePhone() const;
  testing::AssertionResult wirePhoneBehindNat() const;
  testing::AssertionResult startStun();
  StunService stunFrom(const NetworkNamespace& place) const;

  const std::string prefix_;
  TempDir folder_;
  NetworkNamespace host_;
  NetworkNamespace internet_;
  NetworkNamespace phone_;
  std::optional<NetworkNamespace> phoneNat_;
  // Declared after the namespaces: the daemons stop before their namespace goes.
  std::vector<std::unique_ptr<CoturnServer>> stun_;
  testing::AssertionResult ready_;
};

}  // namespace orva::test
