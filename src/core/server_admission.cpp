#include "core/server_admission.h"

#include <chrono>

#include "values/local_source.h"

namespace orva {

ServerAdmission::ServerAdmission(PairingDesk& desk, const OutsideRelay& relay,
                                 std::shared_ptr<Clock> clock,
                                 std::function<std::vector<LocalSubnet>()> localSubnets)
    : desk_(desk),
      relay_(relay),
      clock_(std::move(clock)),
      localSubnets_(std::move(localSubnets)),
      judge_(desk, relay, clock_) {}

std::optional<ServerAdmission::Admission> ServerAdmission::admit(const net::Connection& connection,
                                                                 const SessionEntry& entry,
                                                                 const SessionRegistry& sessions) {
  if (judge_.quiescing()) return std::nullopt;
  const std::string address = remoteKey(connection);
  const auto limitKey = limitKeyIfOpen(address, entry);
  if (!limitKey) return std::nullopt;
  if (judge_.isBlocked(*limitKey) || sessions.handshakesUnder(*limitKey) >= kMostHandshakesPerKey) {
    return std::nullopt;
  }
  const Uuid id = Uuid::random();
  ConnectionGate& gate = entry.kind == SessionEntry::Kind::lan ? lanGate_ : gate_;
  const auto decision = gate.admit(id, *limitKey, uptimeSeconds());
  if (!decision.admitted()) return std::nullopt;
  // The gate made room by dropping the oldest handshake that has not secured its channel.
  if (const auto evicted = decision.evict()) {
    if (const auto session = sessions.handshaking(*evicted)) session->close();
  }
  return Admission{id, address, *limitKey};
}

void ServerAdmission::secured(const Uuid& id) {
  gate_.secured(id);
  lanGate_.secured(id);
}

void ServerAdmission::finish(const Uuid& id) {
  gate_.finish(id);
  lanGate_.finish(id);
}

std::optional<std::string> ServerAdmission::limitKeyIfOpen(const std::string& address,
                                                           const SessionEntry& entry) const {
  switch (entry.kind) {
    case SessionEntry::Kind::punched:
      if (!relay_.punchOpen()) return std::nullopt;
      break;
    case SessionEntry::Kind::qrDoor:
      if (!desk_.liveQR()) return std::nullopt;
      break;
    case SessionEntry::Kind::wan:
      if (!relay_.internetOpen()) return std::nullopt;
      break;
    case SessionEntry::Kind::lan:
      if (!LocalSource::isLocal(address, localSubnets_())) return std::nullopt;
      return address;
  }
  return ConnectionGate::limitKey(address);
}

std::string ServerAdmission::remoteKey(const net::Connection& connection) {
  const auto endpoint = connection.remoteEndpoint();
  return endpoint && !endpoint->host.empty() ? endpoint->host : std::string("unknown");
}

double ServerAdmission::uptimeSeconds() const {
  return std::chrono::duration<double>(clock_->uptime().time_since_epoch()).count();
}

}  // namespace orva
