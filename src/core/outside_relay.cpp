/*
 * Holds the state of access from outside and answers questions about it without sending anything.
 * The open flags decide which logins may still become current, while places_ and status_ stay
 * unset until first handed in. What one phone may know is cut down on a copy when it is read, so
 * the stored list stays whole for the next phone. switchedOff_ is never true while the internet or
 * the punch way is open: opening either clears it, and setting it closes both.
 */
#include "core/outside_relay.h"

#include "remote/place_answer_policy.h"
#include "values/local_source.h"

namespace orva {

OutsideRelay::OutsideRelay(InterfaceSubnets interfaceSubnets)
    : interfaceSubnets_(std::move(interfaceSubnets)) {}

// --- the outside ways in ---

void OutsideRelay::openInternet() {
  internetOpen_ = true;
  switchedOff_ = false;
}

bool OutsideRelay::closeInternet(bool forget) {
  internetOpen_ = false;
  switchedOff_ = forget;
  if (!forget) return false;
  punchOpen_ = false;
  // If no places were ever handed in, this still counts as a change, because an unset optional
  // differs from every list.
  return setPlaces(PlaceList::forget(), "");
}

bool OutsideRelay::setPunchOpen(bool open) {
  if (punchOpen_ == open) return false;
  punchOpen_ = open;
  // Reached only on a real change, which is enough: a switch-off has already set punchOpen_ to
  // false, so the next opening gets past the check above.
  if (open) switchedOff_ = false;
  return true;
}

bool OutsideRelay::stillOpen(SessionEntry::Kind kind) const {
  switch (kind) {
    case SessionEntry::Kind::punched: return punchOpen_;
    case SessionEntry::Kind::wan: return internetOpen_;
    case SessionEntry::Kind::lan:
    case SessionEntry::Kind::qrDoor: return true;
  }
  return false;
}

bool OutsideRelay::endsWhenSwitchedOff(SessionEntry::Kind kind, bool endQRDoor) {
  switch (kind) {
    case SessionEntry::Kind::wan:
    case SessionEntry::Kind::punched: return true;
    case SessionEntry::Kind::qrDoor: return endQRDoor;
    case SessionEntry::Kind::lan: break;
  }
  return false;
}

// --- what the phone is told ---

bool OutsideRelay::setPlaces(PlaceList list, std::string interface) {
  // The interface is compared too, since it decides which phone gets the offer: the same list on
  // another interface is a change.
  if (places_ == list && placesInterface_ == interface) return false;
  places_ = std::move(list);
  placesInterface_ = std::move(interface);
  return true;
}

bool OutsideRelay::setStatus(OutsideStatus status) {
  if (status_ == status) return false;
  status_ = std::move(status);
  return true;
}

std::optional<OutsideStatus> OutsideRelay::statusFor(const Phone& phone) const {
  if (!status_ || !phone.deviceKeyLogin) return std::nullopt;
  return status_;
}

std::optional<PlaceList> OutsideRelay::placesFor(const Phone& phone) const {
  if (!places_ || !phone.deviceKeyLogin) return std::nullopt;
  PlaceList list = *places_;
  // Clearing offerKnown along with the offer marks it as withheld. A list whose offer was empty
  // from the start keeps the flag it was stored with.
  if (!list.offer.empty() && !offerReaches(phone)) {
    list.offer.clear();
    list.offerKnown = false;
  }
  return list;
}

// The router offered for naming is offered only to a phone standing on that router's network:
// a phone elsewhere cannot tell which router it is naming.
bool OutsideRelay::offerReaches(const Phone& phone) const {
  // Without an address there is nothing to match against the router's network, so the subnets are
  // not even looked up.
  if (phone.outside || !phone.address) return false;
  return LocalSource::onRouterNetwork(*phone.address, placesInterface_,
                                      interfaceSubnets_(placesInterface_));
}

// --- what the phone asks ---

OutsideRelay::Route OutsideRelay::route(const ClientMessage& message, const Phone& phone) const {
  using PlaceAnswerPolicy::Answer;
  const auto answer = PlaceAnswerPolicy::answer(message);
  if (!answer || !phone.deviceKeyLogin) return Route::drop;
  // From outside a phone may only forget a place: naming routers is for phones at home.
  if (phone.outside && *answer != Answer::forget) return Route::drop;
  if (std::holds_alternative<client::OutsideCheck>(message)) return Route::outsideCheck;
  if (std::holds_alternative<client::ForgetPlace>(message)) return Route::forgetPlace;
  if (std::holds_alternative<PunchOffer>(message)) return Route::punchOffer;
  if (std::holds_alternative<PunchReport>(message)) return Route::punchReport;
  // What is left is an answer about a place, which is passed on together with the phone's address
  // and is dropped without one.
  return phone.address ? Route::placeAnswer : Route::drop;
}

}  // namespace orva
