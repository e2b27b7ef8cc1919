// Access from outside as the server carries it out: the internet listener, the punch door, the
// places and outside status the logged-in phone is told, and the phone's place and punch
// messages handed back to remote access on the main queue.
#include "core/host_server.h"

#include "platform/settings/settings.h"
#include "remote/place_answer_policy.h"
#include "remote/values/local_source.h"

namespace orva {

// --- the internet listener and the punch door ---

void HostServer::startRemoteListener(bool newPort,
                                     std::function<void(std::optional<std::uint16_t>)> done) {
  onQueue([newPort, done = std::move(done)](HostServer& server) mutable {
    if (server.devices_.empty() || server.storeProblem_) {
      server.toMain([done = std::move(done)](HostServer&) { done(std::nullopt); });
      return;
    }
    server.wanOpen_ = true;
    server.wanTurnedOff_ = false;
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
    server.wanOpen_ = false;
    server.wanTurnedOff_ = forget;
    server.wanListener().stop();
    if (!forget) return;
    server.punchOpen_ = false;
    server.updatePlaces(PlaceList::forget(), "");
    std::vector<HostSessionRef> sessions;
    if (server.current_) sessions.push_back(server.current_);
    for (const auto& session : server.sessions_.handshakingSessions()) sessions.push_back(session);
    for (const auto& session : sessions) {
      const auto* record = server.sessions_.find(session->id());
      if (!record) continue;
      const Entry::Kind kind = record->entry.kind;
      const bool fromOutside = kind == Entry::Kind::wan || kind == Entry::Kind::punched;
      if (fromOutside || (kind == Entry::Kind::qrDoor && endQRDoor)) {
        session->close(kOutsideSwitchedOffNotice);
      }
    }
  });
}

void HostServer::setPunchOpen(bool open) {
  onQueue([open](HostServer& server) {
    if (server.punchOpen_ == open) return;
    server.punchOpen_ = open;
    // Admission and promotion read the flag; closing it ends no session.
    if (open) server.wanTurnedOff_ = false;
  });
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
    if (server.outsideStatus_ == status) return;
    server.outsideStatus_ = std::move(status);
    if (server.current_) server.sendOutsideStatus(server.current_);
  });
}

void HostServer::setPlaces(PlaceList list, std::string interface) {
  onQueue([list = std::move(list), interface = std::move(interface)](HostServer& server) mutable {
    server.updatePlaces(std::move(list), std::move(interface));
  });
}

void HostServer::updatePlaces(PlaceList list, std::string interface) {
  if (places_ == list && placesInterface_ == interface) return;
  places_ = std::move(list);
  placesInterface_ = std::move(interface);
  if (current_) sendPlaces(current_);
}

bool HostServer::isDeviceKeyLogin(const HostSession& session) const {
  return sessions_.isDeviceKeyLogin(session.id());
}

void HostServer::sendOutsideStatus(const HostSessionRef& to) {
  if (!outsideStatus_ || !isDeviceKeyLogin(*to)) return;
  to->sendOutsideStatus(hostID_, *outsideStatus_);
}

void HostServer::sendPlaces(const HostSessionRef& to) {
  if (!places_ || !isDeviceKeyLogin(*to)) return;
  PlaceList list = *places_;
  if (!list.offer.empty() && !offerReaches(*to)) {
    list.offer.clear();
    list.offerKnown = false;
  }
  to->sendPlaces(hostID_, std::move(list));
}

// The router offered for naming is offered only to a phone standing on that router's network:
// a phone elsewhere cannot tell which router it is naming.
bool HostServer::offerReaches(const HostSession& session) const {
  if (sessions_.isOutside(session.id()) || !currentKey_) return false;
  return LocalSource::onRouterNetwork(*currentKey_, placesInterface_,
                                      services_.interfaceSubnets(placesInterface_));
}

// --- the phone's place and punch messages ---

void HostServer::placeAnswer(const HostSessionRef& session, const ClientMessage& message) {
  using PlaceAnswerPolicy::Answer;
  const auto answer = PlaceAnswerPolicy::answer(message);
  if (!answer || session != current_ || !isDeviceKeyLogin(*session)) return;
  // From outside a phone may only forget a place: naming routers is for phones at home.
  if (sessions_.isOutside(session->id()) && *answer != Answer::forget) return;

  if (const auto* check = std::get_if<client::OutsideCheck>(&message)) {
    toMain([check = *check](HostServer& server) {
      if (server.onOutsideCheck) server.onOutsideCheck(check.probe, check.place, check.ms);
    });
  } else if (const auto* forget = std::get_if<client::ForgetPlace>(&message)) {
    toMain([placeID = forget->placeID](HostServer& server) {
      if (server.onForgetPlace) server.onForgetPlace(placeID);
    });
  } else if (const auto* offer = std::get_if<PunchOffer>(&message)) {
    passPunchOffer(session, *offer);
  } else if (const auto* report = std::get_if<PunchReport>(&message)) {
    toMain([report = *report](HostServer& server) {
      if (server.onPunchReport) server.onPunchReport(report);
    });
  } else if (currentKey_) {
    toMain([message, key = *currentKey_](HostServer& server) {
      if (server.onPlaceAnswer) server.onPlaceAnswer(message, key);
    });
  }
}

void HostServer::passPunchOffer(const HostSessionRef& session, const PunchOffer& offer) {
  const auto device = sessions_.deviceOf(session->id());
  const PairedDevice* paired = device ? pairedDevice(*device) : nullptr;
  if (!paired) return;
  auto reply = [weak = std::weak_ptr<HostSession>(session)](PunchAnswer answer) {
    if (auto alive = weak.lock()) alive->sendPunchAnswer(std::move(answer));
  };
  toMain([offer, key = paired->key, reply = std::move(reply)](HostServer& server) {
    if (server.onPunchOffer) server.onPunchOffer(offer, key, reply);
  });
}

}  // namespace orva
