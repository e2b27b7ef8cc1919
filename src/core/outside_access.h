#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/host_session.h"
#include "core/outside_relay.h"
#include "core/pairing_desk.h"
#include "core/server_listeners.h"
#include "core/server_reports.h"
#include "core/session_desk.h"
#include "protocol/client_message.h"
#include "values/outside_status.h"
#include "values/place_list.h"
#include "values/punch_values.h"

namespace orva {

// Access from outside as the server carries it out. Remote access switches the internet listener
// and the punch way and hands in the places and the outside status; the relay decides what the
// logged-in phone is told of them, and this tells it. The phone's place and punch messages go the
// other way, to remote access on the main queue.
//
// It reads who is logged in, how and from where (the session desk), a phone's key (the pairing
// desk) and drives the internet listener, owning none of them; the relay stays with the server,
// since admission and the session desk read it too. Confined to the server queue.
class OutsideAccess {
 public:
  // What a phone that came in from outside hears when access from outside is switched off.
  static constexpr const char* kSwitchedOffNotice = "Mac에서 밖에서 연결을 껐습니다.";

  // The server owns every part and outlives this, so plain references do.
  struct Parts {
    std::string hostID;
    OutsideRelay& relay;
    ServerListeners& listeners;
    const SessionDesk& sessions;
    const PairingDesk& desk;
    ServerReports& reports;
  };

  explicit OutsideAccess(Parts parts);
  OutsideAccess(const OutsideAccess&) = delete;
  OutsideAccess& operator=(const OutsideAccess&) = delete;

  // --- what remote access asks ---
  // Opens the internet listener while a phone is paired and the paired phones could be read;
  // `done` hears the bound port (none when refused or unbound) on the main queue, exactly once.
  // `newPort` forgets the stored port so the bind draws a fresh one.
  void openInternet(bool newPort, ServerReports::PortDone done);
  // `forget`: switched off, not paused; the punch door closes, the phone's places are emptied and
  // the sessions that came in from outside end (those of the QR door only with `endQRDoor`).
  void closeInternet(bool forget, bool endQRDoor);
  // Admission and promotion read the flag; closing it ends no session.
  void setPunchOpen(bool open) { relay_.setPunchOpen(open); }
  // Stored, and passed to the logged-in phone when it differs from the last one.
  void setStatus(OutsideStatus status);
  void setPlaces(PlaceList list, std::string interface);

  // --- the logged-in phone ---
  // Tell `to` its places or the outside status, when the relay lets that phone know them.
  void sendPlaces(const HostSessionRef& to) const;
  void sendOutsideStatus(const HostSessionRef& to) const;
  // A place or punch message of a session; only the current phone is heard.
  void placeMessage(const HostSessionRef& session, const ClientMessage& message);

 private:
  OutsideRelay::Phone phoneOf(const HostSession& session) const;
  void passPunchOffer(const HostSessionRef& session, const PunchOffer& offer);

  const std::string hostID_;
  OutsideRelay& relay_;
  ServerListeners& listeners_;
  const SessionDesk& sessions_;
  const PairingDesk& desk_;
  ServerReports& reports_;
};

}  // namespace orva
