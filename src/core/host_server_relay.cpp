// Access from outside as the server carries it out: the internet listener, the punch door, and
// what the relay decides the logged-in phone is told or asks, handed back to remote access on the
// main queue.
#include "core/host_server.h"

#include "platform/settings/settings.h"

namespace orva {

// --- the internet listener and the punch door ---

void HostServer::startRemoteListener(bool newPort,
                                     std::function<void(std::optional<std::uint16_t>)> done) {
  onQueue([newPort, done = std::move(done)](HostServer& server) mutable {
    const PairingDesk& desk = server.pairing_->desk();
    if (desk.devices().empty() || !desk.storeReadable()) {
      server.toMain([done = std::move(done)](HostServer&) { done(std::nullopt); });
      return;
    }
    server.relay_.openInternet();
    if (newPort) server.listeners_->forgetInternetPort();
    if (!newPort && server.listeners_->internetPort()) {
      server.toMain([done = std::move(done),
                     port = server.listeners_->internetPort()](HostServer&) { done(port); });
      return;
    }
    server.listenerStarted(std::move(done));
  });
}

void HostServer::listenerStarted(std::function<void(std::optional<std::uint16_t>)> done) {
  listeners_->startInternet([weak = weak_from_this(), done = std::move(done)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    self->toMain([done = std::move(done), port = self->listeners_->internetPort()](HostServer&) {
      done(port);
    });
  });
}

void HostServer::stopRemoteListener(bool forget, bool endQRDoor) {
  onQueue([forget, endQRDoor](HostServer& server) {
    const bool placesChanged = server.relay_.closeInternet(forget);
    server.listeners_->stopInternet();
    if (!forget) return;
    const HostSessionRef& current = server.sessions_->current();
    if (placesChanged && current) server.sendPlaces(current);
    for (const auto& session : server.sessions_->liveSessions()) {
      const auto* record = server.sessions_->registry().find(session->id());
      if (!record) continue;
      if (OutsideRelay::endsWhenSwitchedOff(record->entry.kind, endQRDoor)) {
        session->close(kOutsideSwitchedOffNotice);
      }
    }
  });
}

void HostServer::setPunchOpen(bool open) {
  // Admission and promotion read the flag; closing it ends no session.
  onQueue([open](HostServer& server) { server.relay_.setPunchOpen(open); });
}

void HostServer::setRemoteAccessListener(std::weak_ptr<Listener> listener) {
  remoteAccess_ = std::move(listener);
}

// --- what the phone is told ---

void HostServer::setOutsideStatus(OutsideStatus status) {
  onQueue([status = std::move(status)](HostServer& server) mutable {
    const HostSessionRef& current = server.sessions_->current();
    if (server.relay_.setStatus(std::move(status)) && current) server.sendOutsideStatus(current);
  });
}

void HostServer::setPlaces(PlaceList list, std::string interface) {
  onQueue([list = std::move(list), interface = std::move(interface)](HostServer& server) mutable {
    const HostSessionRef& current = server.sessions_->current();
    if (server.relay_.setPlaces(std::move(list), std::move(interface)) && current) {
      server.sendPlaces(current);
    }
  });
}

OutsideRelay::Phone HostServer::relayPhone(const HostSession& session) const {
  return OutsideRelay::Phone{
      .deviceKeyLogin = sessions_->registry().isDeviceKeyLogin(session.id()),
      .outside = sessions_->registry().isOutside(session.id()),
      // Only the current phone is ever told places or heard asking.
      .address = sessions_->currentAddress(),
  };
}

void HostServer::sendOutsideStatus(const HostSessionRef& to) {
  if (auto status = relay_.statusFor(relayPhone(*to))) to->sendOutsideStatus(hostID_, *status);
}

void HostServer::sendPlaces(const HostSessionRef& to) {
  if (auto places = relay_.placesFor(relayPhone(*to))) to->sendPlaces(hostID_, std::move(*places));
}

// --- the phone's place and punch messages ---

void HostServer::placeMessage(const HostSessionRef& session, const ClientMessage& message) {
  if (session != sessions_->current()) return;
  switch (relay_.route(message, relayPhone(*session))) {
    case OutsideRelay::Route::drop: return;
    case OutsideRelay::Route::outsideCheck:
      toRemoteAccess([check = std::get<client::OutsideCheck>(message)](Listener& remote) {
        remote.phoneCheckedOutside(check.probe, check.place, check.ms);
      });
      return;
    case OutsideRelay::Route::forgetPlace:
      toRemoteAccess([placeID = std::get<client::ForgetPlace>(message).placeID](Listener& remote) {
        remote.phoneForgotPlace(placeID);
      });
      return;
    case OutsideRelay::Route::punchOffer:
      passPunchOffer(session, std::get<PunchOffer>(message));
      return;
    case OutsideRelay::Route::punchReport:
      toRemoteAccess([report = std::get<PunchReport>(message)](Listener& remote) {
        remote.phoneReportedPunch(report);
      });
      return;
    case OutsideRelay::Route::placeAnswer:
      toRemoteAccess([message, key = *sessions_->currentAddress()](Listener& remote) {
        remote.phoneAnsweredPlace(message, key);
      });
      return;
  }
}

// A phone asking for a punch test always hears back, even once remote access is gone.
void HostServer::passPunchOffer(const HostSessionRef& session, const PunchOffer& offer) {
  const auto device = sessions_->registry().deviceOf(session->id());
  const PairedDevice* paired = device ? pairing_->desk().device(*device) : nullptr;
  if (!paired) return;
  auto reply = [weak = std::weak_ptr<HostSession>(session)](PunchAnswer answer) {
    if (auto alive = weak.lock()) alive->sendPunchAnswer(std::move(answer));
  };
  toMain([offer, key = paired->key, reply = std::move(reply)](HostServer& server) {
    if (!server.remoteAccess_) return;
    if (auto remote = server.remoteAccess_->lock()) {
      remote->phoneOfferedPunch(offer, key, reply);
    } else {
      reply(PunchAnswer{offer.testID, {}, MappingKind::unknown});
    }
  });
}

}  // namespace orva
