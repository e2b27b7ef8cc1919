/*
 * Carries out what relay_ decides: it drives the internet listener, sends places and status to the
 * logged-in phone and hands that phone's messages on to remote access. New values go into the
 * relay first, and its answer tells whether there is anything to send. In the other direction the
 * relay names a route for each message, and the matching case passes on a copy. Callbacks that may
 * come late hold the reports or the session weakly.
 */
#include "core/outside_access.h"

#include <utility>
#include <variant>

namespace orva {

using Listener = ServerReports::RemoteAccess;

OutsideAccess::OutsideAccess(Parts parts)
    : hostID_(std::move(parts.hostID)),
      relay_(parts.relay),
      listeners_(parts.listeners),
      sessions_(parts.sessions),
      desk_(parts.desk),
      reports_(parts.reports) {}

// --- what remote access asks ---

void OutsideAccess::openInternet(bool newPort, ServerReports::PortDone done) {
  // A refusal leaves the relay and the listener as they were, and `done` is still answered, with
  // no port.
  if (desk_.devices().empty() || !desk_.storeReadable()) {
    reports_.portSettled(std::move(done), std::nullopt);
    return;
  }
  relay_.openInternet();
  if (newPort) listeners_.forgetInternetPort();
  // A port already known is reported without starting the listener again. With newPort this
  // shortcut is skipped, so the listener is started after its port was forgotten.
  if (!newPort && listeners_.internetPort()) {
    reports_.portSettled(std::move(done), listeners_.internetPort());
    return;
  }
  // The listener may answer after the server is gone; the reports are held weakly meanwhile.
  listeners_.startInternet([weak = reports_.weak_from_this(),
                            done = std::move(done)](std::optional<std::uint16_t> port) mutable {
    if (auto reports = weak.lock()) reports->portSettled(std::move(done), port);
  });
}

void OutsideAccess::closeInternet(bool forget, bool endQRDoor) {
  // The relay goes first, so stillOpen already turns down a wan login by the time the listener is
  // told to stop.
  const bool placesChanged = relay_.closeInternet(forget);
  listeners_.stopInternet();
  // A pause ends here: running sessions carry on and the phone keeps its places.
  if (!forget) return;
  const HostSessionRef& current = sessions_.current();
  // Sent before the loop below, because the current session may itself be one of those that get
  // closed.
  if (placesChanged && current) sendPlaces(current);
  for (const auto& session : sessions_.liveSessions()) {
    const auto* record = sessions_.registry().find(session->id());
    if (!record) continue;
    if (OutsideRelay::endsWhenSwitchedOff(record->entry.kind, endQRDoor)) {
      session->close(kSwitchedOffNotice);
    }
  }
}

void OutsideAccess::setStatus(OutsideStatus status) {
  const HostSessionRef& current = sessions_.current();
  // The relay call must stay on the left of &&: with no phone logged in, the other order would
  // skip it and the status would not be stored.
  if (relay_.setStatus(std::move(status)) && current) sendOutsideStatus(current);
}

void OutsideAccess::setPlaces(PlaceList list, std::string interface) {
  const HostSessionRef& current = sessions_.current();
  if (relay_.setPlaces(std::move(list), std::move(interface)) && current) sendPlaces(current);
}

// --- the logged-in phone ---

OutsideRelay::Phone OutsideAccess::phoneOf(const HostSession& session) const {
  return OutsideRelay::Phone{
      .deviceKeyLogin = sessions_.registry().isDeviceKeyLogin(session.id()),
      .outside = sessions_.registry().isOutside(session.id()),
      // Only the current phone is ever told places or heard asking.
      .address = sessions_.currentAddress(),
  };
}

void OutsideAccess::sendOutsideStatus(const HostSessionRef& to) const {
  if (auto status = relay_.statusFor(phoneOf(*to))) to->sendOutsideStatus(hostID_, *status);
}

void OutsideAccess::sendPlaces(const HostSessionRef& to) const {
  if (auto places = relay_.placesFor(phoneOf(*to))) to->sendPlaces(hostID_, std::move(*places));
}

void OutsideAccess::placeMessage(const HostSessionRef& session, const ClientMessage& message) {
  if (session != sessions_.current()) return;
  switch (relay_.route(message, phoneOf(*session))) {
    case OutsideRelay::Route::drop: return;
    case OutsideRelay::Route::outsideCheck:
      // std::get finds its type here because route answers outsideCheck only for that alternative.
      // The closure takes a copy, since `message` is only borrowed for this call.
      reports_.toRemoteAccess([check = std::get<client::OutsideCheck>(message)](Listener& remote) {
        remote.phoneCheckedOutside(check.probe, check.place, check.ms);
      });
      return;
    case OutsideRelay::Route::forgetPlace:
      reports_.toRemoteAccess([placeID = std::get<client::ForgetPlace>(message).placeID](
                                  Listener& remote) { remote.phoneForgotPlace(placeID); });
      return;
    case OutsideRelay::Route::punchOffer:
      passPunchOffer(session, std::get<PunchOffer>(message));
      return;
    case OutsideRelay::Route::punchReport:
      reports_.toRemoteAccess([report = std::get<PunchReport>(message)](Listener& remote) {
        remote.phoneReportedPunch(report);
      });
      return;
    case OutsideRelay::Route::placeAnswer:
      // The address has a value here: route answers placeAnswer only when the phone has one, and
      // phoneOf filled it from this same currentAddress().
      reports_.toRemoteAccess([message, key = *sessions_.currentAddress()](Listener& remote) {
        remote.phoneAnsweredPlace(message, key);
      });
      return;
  }
}

void OutsideAccess::passPunchOffer(const HostSessionRef& session, const PunchOffer& offer) {
  const auto device = sessions_.registry().deviceOf(session->id());
  // The pointer leads into the desk's own list, so it is used at once and not kept. A session
  // without a device, or whose device has left the list, gets no answer, as there is no key to
  // pass along.
  const PairedDevice* paired = device ? desk_.device(*device) : nullptr;
  if (!paired) return;
  reports_.offerPunch(offer, paired->key,
                      [weak = std::weak_ptr<HostSession>(session)](PunchAnswer answer) {
                        if (auto alive = weak.lock()) alive->sendPunchAnswer(std::move(answer));
                      });
}

}  // namespace orva
