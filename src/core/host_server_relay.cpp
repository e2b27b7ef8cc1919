// Access from outside as the server carries it out: the internet listener, the punch door, the
// places and status remote access hands in, and the phone's messages for remote access, which
// its outside access routes and the server passes on on the main queue.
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
    if (placesChanged && current) server.outside_->sendPlaces(current);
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
    if (server.relay_.setStatus(std::move(status)) && current)
      server.outside_->sendOutsideStatus(current);
  });
}

void HostServer::setPlaces(PlaceList list, std::string interface) {
  onQueue([list = std::move(list), interface = std::move(interface)](HostServer& server) mutable {
    const HostSessionRef& current = server.sessions_->current();
    if (server.relay_.setPlaces(std::move(list), std::move(interface)) && current) {
      server.outside_->sendPlaces(current);
    }
  });
}

// --- the phone's place and punch messages ---

void HostServer::placeMessage(const HostSessionRef& session, const ClientMessage& message) {
  outside_->placeMessage(session, message);
}

// A phone asking for a punch test always hears back, even once remote access is gone.
void HostServer::offerPunch(const PunchOffer& offer, const Bytes& deviceKey,
                            std::function<void(PunchAnswer)> reply) {
  toMain([offer, key = deviceKey, reply = std::move(reply)](HostServer& server) {
    if (!server.remoteAccess_) return;
    if (auto remote = server.remoteAccess_->lock()) {
      remote->phoneOfferedPunch(offer, key, reply);
    } else {
      reply(PunchAnswer{offer.testID, {}, MappingKind::unknown});
    }
  });
}

}  // namespace orva
