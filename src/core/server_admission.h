#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/login_judge.h"
#include "core/outside_relay.h"
#include "core/pairing_desk.h"
#include "core/session_entry.h"
#include "core/session_registry.h"
#include "platform/dispatch/clock.h"
#include "platform/net/connection.h"
#include "platform/uuid.h"
#include "protocol/connection_gate.h"
#include "values/local_subnet.h"

namespace orva {

// Who may start a handshake: the way in must be open, the peer neither throttled for failed
// logins nor holding too many handshakes already, and its gate (one for the local network, one
// for outside) must have room. It owns the gates and the login judge, and reads the parts it
// judges by (the desk's QR window, the relay's open ways, the handshakes under way) without
// owning them. Confined to the server queue, like the parts it reads.
class ServerAdmission {
 public:
  // A connection let in: it holds a place in its gate until finish().
  struct Admission {
    Uuid id;
    std::string address;   // the peer's address text
    std::string limitKey;  // what the throttle and the gates count by
  };

  // More simultaneous handshakes than this under one limit key are refused.
  static constexpr std::size_t kMostHandshakesPerKey = 3;

  ServerAdmission(PairingDesk& desk, const OutsideRelay& relay, std::shared_ptr<Clock> clock,
                  std::function<std::vector<LocalSubnet>()> localSubnets);
  ServerAdmission(const ServerAdmission&) = delete;
  ServerAdmission& operator=(const ServerAdmission&) = delete;

  // Whether a connection is let in, beside the handshakes of `sessions`; a handshake its gate
  // drops to make room is closed.
  std::optional<Admission> admit(const net::Connection& connection, const SessionEntry& entry,
                                 const SessionRegistry& sessions);
  // The handshake secured its channel: its gate no longer counts it as one to drop.
  void secured(const Uuid& id);
  // The handshake ended, either way: its place in the gate is free.
  void finish(const Uuid& id);

  LoginJudge& judge() { return judge_; }
  const LoginJudge& judge() const { return judge_; }

  // The peer's address as the gates and the local-network test read it.
  static std::string remoteKey(const net::Connection& connection);

 private:
  std::optional<std::string> limitKeyIfOpen(const std::string& address,
                                            const SessionEntry& entry) const;
  double uptimeSeconds() const;

  const PairingDesk& desk_;
  const OutsideRelay& relay_;
  const std::shared_ptr<Clock> clock_;
  const std::function<std::vector<LocalSubnet>()> localSubnets_;
  LoginJudge judge_;
  ConnectionGate gate_{ConnectionGate::kOutsideLimits};
  ConnectionGate lanGate_{ConnectionGate::kLocalNetworkLimits};
};

}  // namespace orva
