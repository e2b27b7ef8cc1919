#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/login_throttle.h"
#include "core/login_verdict.h"
#include "core/outside_relay.h"
#include "core/pairing_desk.h"
#include "core/session_entry.h"
#include "platform/bytes.h"
#include "platform/dispatch/clock.h"
#include "platform/log/logger.h"
#include "protocol/client_message.h"

namespace orva {

// Judges a phone's hello against the keys the desk holds and the ways in the relay keeps open,
// counts failed logins per limit key, and refuses everyone while the host quiesces for an update.
// Confined to the server's queue, like the desk and the relay it reads.
class LoginJudge {
 public:
  LoginJudge(PairingDesk& desk, const OutsideRelay& relay, std::shared_ptr<Clock> clock);

  // The verdict on a hello that came in through `entry`; a refusal the phone is to blame for
  // counts against `limitKey`. A ticket login takes the ticket; a device login is noted.
  LoginVerdict verify(const HelloMessage& hello, const std::optional<Bytes>& exporter,
                      const std::string& limitKey, const SessionEntry& entry);
  // Whether the hello proves a key of its own (a paired phone's, or the ticket its door was
  // opened for) without judging, counting or taking anything.
  bool proves(const HelloMessage& hello, const std::optional<Bytes>& exporter,
              const SessionEntry& entry) const;

  // --- the failed-login throttle ---
  void noteFailure(const std::string& limitKey);
  bool isBlocked(const std::string& limitKey);
  void loggedIn(const std::string& limitKey) { failures_.clear(limitKey); }
  const LoginThrottle& throttle() const { return failures_; }

  // --- quiescing for an update: every new connection is refused meanwhile ---
  void quiesce() { quiescing_ = true; }
  void endQuiesce() { quiescing_ = false; }
  bool quiescing() const { return quiescing_; }

 private:
  LoginVerdict entryClosedVerdict() const;
  LoginVerdict keyVerdict(const HelloMessage& hello, const Bytes& exporter,
                          const std::string& limitKey, const SessionEntry& entry);
  LoginVerdict ticketVerdict(const HelloMessage& hello, const Bytes& exporter,
                             const std::string& limitKey);
  bool provesDevice(const HelloMessage& hello, const Bytes& exporter) const;
  double uptimeSeconds() const;

  PairingDesk& desk_;
  const OutsideRelay& relay_;
  const std::shared_ptr<Clock> clock_;
  const Logger log_{LogCategory::server};
  LoginThrottle failures_;
  bool quiescing_ = false;
};

}  // namespace orva
