#include "core/outside_access.h"

#include <utility>
#include <variant>

namespace orva {

using Listener = RemoteAccessServer::Listener;

OutsideAccess::OutsideAccess(std::string hostID, const OutsideRelay& relay,
                             const SessionDesk& sessions, const PairingDesk& desk,
                             Delegate& delegate)
    : hostID_(std::move(hostID)),
      relay_(relay),
      sessions_(sessions),
      desk_(desk),
      delegate_(delegate) {}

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
      delegate_.tellRemoteAccess(
          [check = std::get<client::OutsideCheck>(message)](Listener& remote) {
            remote.phoneCheckedOutside(check.probe, check.place, check.ms);
          });
      return;
    case OutsideRelay::Route::forgetPlace:
      delegate_.tellRemoteAccess([placeID = std::get<client::ForgetPlace>(message).placeID](
                                     Listener& remote) { remote.phoneForgotPlace(placeID); });
      return;
    case OutsideRelay::Route::punchOffer:
      passPunchOffer(session, std::get<PunchOffer>(message));
      return;
    case OutsideRelay::Route::punchReport:
      delegate_.tellRemoteAccess([report = std::get<PunchReport>(message)](Listener& remote) {
        remote.phoneReportedPunch(report);
      });
      return;
    case OutsideRelay::Route::placeAnswer:
      delegate_.tellRemoteAccess([message, key = *sessions_.currentAddress()](Listener& remote) {
        remote.phoneAnsweredPlace(message, key);
      });
      return;
  }
}

void OutsideAccess::passPunchOffer(const HostSessionRef& session, const PunchOffer& offer) {
  const auto device = sessions_.registry().deviceOf(session->id());
  const PairedDevice* paired = device ? desk_.device(*device) : nullptr;
  if (!paired) return;
  delegate_.offerPunch(offer, paired->key,
                       [weak = std::weak_ptr<HostSession>(session)](PunchAnswer answer) {
                         if (auto alive = weak.lock()) alive->sendPunchAnswer(std::move(answer));
                       });
}

}  // namespace orva
