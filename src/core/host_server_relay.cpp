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
    if (server.desk_->devices().empty() || !server.desk_->storeReadable()) {
      server.toMain([done = std::move(done)](HostServer&) { done(std::nullopt); });
      return;
    }
    server.relay_.openInternet();
    KeyedListener& wan = server.wanListener();
    if (newPort) server.services_.settings->remove(kWanPortKey);
    if (!newPort && wan.port()) {
      server.toMain([done = std::move(done), port = wan.port()](HostServer&) { done(port); });
      return;
    }
    server.listenerStarted(std::move(done));
  });
}

void HostServer::listenerStarted(std::function<void(std::optional<std::uint16_t>)> done) {
  wanListener().start([weak = weak_from_this(), done = std::move(done)]() mutable {
    auto self = weak.lock();
    if (!self) return;
    self->toMain(
        [done = std::move(done), port = self->wanListener().port()](HostServer&) { done(port); });
  });
}

void HostServer::stopRemoteListener(bool forget, bool endQRDoor) {
  onQueue([forget, endQRDoor](HostServer& server) {
    const bool placesChanged = server.relay_.closeInternet(forget);
    server.wanListener().stop();
    if (!forget) return;
    if (placesChanged && server.current_) server.sendPlaces(server.current_);
    std::vector<HostSessionRef> sessions;
    if (server.current_) sessions.push_back(server.current_);
    for (const auto& session : server.sessions_.handshakingSessions()) sessions.push_back(session);
    for (const auto& session : sessions) {
      const auto* record = server.sessions_.find(session->id());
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

void HostServer::setRemoteAccessCallbacks(Callbacks callbacks) {
  onOutsideCheck = std::move(callbacks.onOutsideCheck);
  onPunchOffer = std::move(callbacks.onPunchOffer);
  onPunchReport = std::move(callbacks.onPunchReport);
  onRemoteListenerRecovered = std::move(callbacks.onRemoteListenerRecovered);
}

// --- what the phone is told ---

void HostServer::setOutsideStatus(OutsideStatus status) {
  onQueue([status = std::move(status)](HostServer& server) mutable {
    if (server.relay_.setStatus(std::move(status)) && server.current_) {
      server.sendOutsideStatus(server.current_);
    }
  });
}

void HostServer::setPlaces(PlaceList list, std::string interface) {
  onQueue([list = std::move(list), interface = std::move(interface)](HostServer& server) mutable {
    if (server.relay_.setPlaces(std::move(list), std::move(interface)) && server.current_) {
      server.sendPlaces(server.current_);
    }
  });
}

OutsideRelay::Phone HostServer::relayPhone(const HostSession& session) const {
  return OutsideRelay::Phone{
      .deviceKeyLogin = sessions_.isDeviceKeyLogin(session.id()),
      .outside = sessions_.isOutside(session.id()),
      // Only the current phone is ever told places or heard asking.
      .address = currentKey_,
  };
}

void HostServer::sendOutsideStatus(const HostSessionRef& to) {
  if (auto status = relay_.statusFor(relayPhone(*to))) to->sendOutsideStatus(hostID_, *status);
}

void HostServer::sendPlaces(const HostSessionRef& to) {
  if (auto places = relay_.placesFor(relayPhone(*to))) to->sendPlaces(hostID_, std::move(*places));
}

// --- the phone's place and punch messages ---

void HostServer::placeAnswer(const HostSessionRef& session, const ClientMessage& message) {
  if (session != current_) return;
  switch (relay_.route(message, relayPhone(*session))) {
    case OutsideRelay::Route::drop: return;
    case OutsideRelay::Route::outsideCheck:
      toMain([check = std::get<client::OutsideCheck>(message)](HostServer& server) {
        if (server.onOutsideCheck) server.onOutsideCheck(check.probe, check.place, check.ms);
      });
      return;
    case OutsideRelay::Route::forgetPlace:
      toMain([placeID = std::get<client::ForgetPlace>(message).placeID](HostServer& server) {
        if (server.onForgetPlace) server.onForgetPlace(placeID);
      });
      return;
    case OutsideRelay::Route::punchOffer:
      passPunchOffer(session, std::get<PunchOffer>(message));
      return;
    case OutsideRelay::Route::punchReport:
      toMain([report = std::get<PunchReport>(message)](HostServer& server) {
        if (server.onPunchReport) server.onPunchReport(report);
      });
      return;
    case OutsideRelay::Route::placeAnswer:
      toMain([message, key = *currentKey_](HostServer& server) {
        if (server.onPlaceAnswer) server.onPlaceAnswer(message, key);
      });
      return;
  }
}

void HostServer::passPunchOffer(const HostSessionRef& session, const PunchOffer& offer) {
  const auto device = sessions_.deviceOf(session->id());
  const PairedDevice* paired = device ? desk_->device(*device) : nullptr;
  if (!paired) return;
  auto reply = [weak = std::weak_ptr<HostSession>(session)](PunchAnswer answer) {
    if (auto alive = weak.lock()) alive->sendPunchAnswer(std::move(answer));
  };
  toMain([offer, key = paired->key, reply = std::move(reply)](HostServer& server) {
    if (server.onPunchOffer) server.onPunchOffer(offer, key, reply);
  });
}

}  // namespace orva
