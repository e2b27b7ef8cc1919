#include "remote/place_desk.h"

#include <algorithm>
#include <utility>

#include "remote/place_name.h"
#include "values/local_source.h"

namespace orva {

PlaceDesk::PlaceDesk(RememberedPlaces::Storage storage, Delegate& delegate)
    : remembered_(std::move(storage)), delegate_(delegate) {}

void PlaceDesk::offerFor(const std::optional<StoredPlace>& place, const std::string& routerID) {
  std::optional<std::string> offer;
  if (!place) {
    offer = routerID;
  } else if (place->name.empty()) {
    offer = place->udn;
  }
  const std::vector<std::string> ignored = remembered_.ignored();
  if (offer && std::ranges::find(ignored, *offer) != ignored.end()) offer.reset();
  offer_ = std::move(offer);
}

void PlaceDesk::listenOn(std::uint16_t port) {
  if (port_ != 0 && port_ != port) log_.notice("internet port changed");
  port_ = port;
}

void PlaceDesk::leave() {
  if (serving_) {
    serving_.reset();
    delegate_.servingChanged();
  }
  if (!here_.empty() || offer_) {
    here_.clear();
    offer_.reset();
    delegate_.placesChanged();
  }
}

PlaceList PlaceDesk::list(bool pathFinder) const {
  PlaceList list;
  list.port = port_;
  for (const auto& place : remembered_.places()) {
    list.places.push_back({place.id, place.name, place.address});
  }
  list.here = here_;
  if (offer_) {
    list.offer = RememberedPlaces::routerKey(*offer_);
    list.offerKnown = std::ranges::any_of(
        remembered_.places(), [&](const StoredPlace& place) { return place.udn == *offer_; });
  }
  list.pathFinder = pathFinder;
  return list;
}

// Why the phone's answer cannot be about the router on offer now; none when it can.
std::optional<std::string> PlaceDesk::refusal(const std::string& from) const {
  const Network network = delegate_.network();
  if (!network.enabled || !offer_) return "nothing offered";
  if (!network.routerRoute || !network.route || *network.route != *network.routerRoute) {
    return "network changed";
  }
  const std::string& interface = network.routerRoute->interface;
  if (!LocalSource::onRouterNetwork(from, interface, network.subnets(interface))) {
    return "phone not on this network";
  }
  if (network.router && *network.router != *offer_) return "another router now";
  return std::nullopt;
}

void PlaceDesk::answer(const ClientMessage& message, const std::string& from) {
  if (auto refused = refusal(from)) {
    log_.notice("place answer ignored: {}", *refused);
    return;
  }
  const auto* registered = std::get_if<client::RegisterPlace>(&message);
  const auto* ignored = std::get_if<client::IgnorePlace>(&message);
  if (!registered && !ignored) return;
  const std::string& router = registered ? registered->router : ignored->router;
  if (router != RememberedPlaces::routerKey(*offer_)) {
    log_.notice("place answer ignored: old offer");
    return;
  }
  if (ignored) {
    ignoreOffer();
  } else {
    registerOffer(registered->name);
  }
}

void PlaceDesk::ignoreOffer() {
  remembered_.ignore({*offer_});
  offer_.reset();
  delegate_.placesChanged();
}

void PlaceDesk::registerOffer(const std::string& name) {
  const auto cleaned = PlaceName::clean(name);
  if (!cleaned) {
    log_.notice("place answer ignored: no name");
    return;
  }
  remembered_.registerPlace(*offer_, *cleaned);
  log_.notice("place registered");
  offer_.reset();
  delegate_.placesChanged();
  delegate_.setUpAgain(true);
}

void PlaceDesk::forget(const std::string& placeID) {
  const auto place = remembered_.forget(placeID);
  if (!place) {
    log_.notice("place answer ignored: unknown place");
    return;
  }
  if (offer_ == place->udn) offer_.reset();
  log_.notice("place forgotten");
  const Network network = delegate_.network();
  const bool wasCurrent =
      here_ == placeID || serving_ == placeID || (network.router && *network.router == place->udn);
  if (here_ == placeID) here_.clear();
  if (serving_ == placeID) {
    serving_.reset();
    delegate_.servingChanged();
  }
  if (!network.enabled) return;
  delegate_.placesChanged();
  if (wasCurrent) delegate_.setUpAgain(false);
}

}  // namespace orva
