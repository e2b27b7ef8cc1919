#pragma once

#include <functional>
#include <string>

#include "core/host_session.h"
#include "core/outside_relay.h"
#include "core/pairing_desk.h"
#include "core/session_desk.h"
#include "protocol/client_message.h"
#include "remote/remote_access_server.h"
#include "values/punch_values.h"

namespace orva {

// Carries out what the outside relay decides about the logged-in phone: it tells the phone its
// places and the outside status, and passes the phone's place and punch messages on to remote
// access. It reads who is logged in, how and from where (the session desk), and a phone's key
// (the pairing desk), owning neither; the relay stays with the server, since admission and the
// session desk read it too. Confined to the server queue.
class OutsideAccess {
 public:
  // Where the phone's messages for remote access go; told on the server queue.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // A message for remote access, passed on on the main queue if remote access is there.
    virtual void tellRemoteAccess(std::function<void(RemoteAccessServer::Listener&)> message) = 0;
    // A punch offer with the phone's key; `reply` hears back even once remote access is gone.
    virtual void offerPunch(const PunchOffer& offer, const Bytes& deviceKey,
                            std::function<void(PunchAnswer)> reply) = 0;
  };

  // Its owner is the delegate and owns every part it reads, so plain references outlive it.
  OutsideAccess(std::string hostID, const OutsideRelay& relay, const SessionDesk& sessions,
                const PairingDesk& desk, Delegate& delegate);
  OutsideAccess(const OutsideAccess&) = delete;
  OutsideAccess& operator=(const OutsideAccess&) = delete;

  // Tell `to` its places or the outside status, when the relay lets that phone know them.
  void sendPlaces(const HostSessionRef& to) const;
  void sendOutsideStatus(const HostSessionRef& to) const;
  // A place or punch message of a session; only the current phone is heard.
  void placeMessage(const HostSessionRef& session, const ClientMessage& message);

 private:
  OutsideRelay::Phone phoneOf(const HostSession& session) const;
  void passPunchOffer(const HostSessionRef& session, const PunchOffer& offer);

  const std::string hostID_;
  const OutsideRelay& relay_;
  const SessionDesk& sessions_;
  const PairingDesk& desk_;
  Delegate& delegate_;
};

}  // namespace orva
