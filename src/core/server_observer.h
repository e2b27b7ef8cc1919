#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/connected_client.h"
#include "core/pairing_state.h"
#include "core/phone_sound.h"
#include "protocol/host_message.h"

namespace orva {

// What the host server's owner is told, each on the main queue. Every report has a default that
// ignores it.
class ServerObserver {
 public:
  virtual ~ServerObserver() = default;
  // A phone logged in (none: the logged-in one left); told again about the same login when its
  // pairing gives it an id.
  virtual void clientChanged(const std::optional<ConnectedClient>& /*client*/) {}
  // The logged-in phone's sound and stream figures.
  virtual void soundChanged(PhoneSound /*sound*/) {}
  virtual void statsArrived(const StatsMessage& /*stats*/, const std::string& /*resolution*/) {}
  // The local listener listens on `port`, or a text for the user without one.
  virtual void statusReported(const std::string& /*text*/, std::optional<std::uint16_t> /*port*/) {}
  virtual void pairingChanged(const PairingState& /*state*/) {}
  // A phone speaking another protocol version knocked.
  virtual void phoneVersionSeen(std::uint16_t /*protocolVersion*/) {}
  virtual void phonePaired(const std::string& /*name*/, bool /*byQR*/, bool /*outside*/) {}
};

}  // namespace orva
