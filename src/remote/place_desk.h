#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nat/network_info.h"
#include "nat/primary_route.h"
#include "platform/log/logger.h"
#include "protocol/client_message.h"
#include "remote/remembered_places.h"
#include "remote/stored_place.h"
#include "values/place_list.h"

namespace orva {

// The phone's side of the places: which router is on offer for naming, the place this computer
// is at and the one served, the port the phone is told, and the phone's register, ignore and
// forget answers. The remembered places themselves are kept here; the set-up pass reads and
// changes them through `remembered()`. Confined to the main queue; tells its owner through one
// delegate.
class PlaceDesk {
 public:
  // Where the computer stands, against which a phone's answer is judged.
  struct Network {
    bool enabled = false;
    std::optional<PrimaryRoute> routerRoute;  // the route the router was found on
    std::optional<PrimaryRoute> route;        // the route now
    std::optional<std::string> router;        // the UDN of the router found, when one is
    // The subnets of one interface; read only when an answer gets that far.
    std::function<std::vector<LocalSubnet>(std::string_view interface)> subnets;
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual Network network() const = 0;
    // The place list changed: the phone is told.
    virtual void placesChanged() = 0;
    // The served place is no longer served: the path finder's rooms follow.
    virtual void servingChanged() = 0;
    // A place was named, or the current one forgotten: the computer sets up again; `afresh`
    // starts the retries over.
    virtual void setUpAgain(bool afresh) = 0;
  };

  PlaceDesk(RememberedPlaces::Storage storage, Delegate& delegate);

  const std::vector<StoredPlace>& places() const { return remembered_.places(); }
  RememberedPlaces& remembered() { return remembered_; }
  const RememberedPlaces& remembered() const { return remembered_; }

  // --- what the set-up pass found ---

  // Offers the router for naming: an unknown router, or the router of a place not yet named;
  // never one the user declined.
  void offerFor(const std::optional<StoredPlace>& place, const std::string& routerID);
  void withdrawOffer() { offer_.reset(); }
  void at(std::string placeID) { here_ = std::move(placeID); }
  void serve(std::string placeID) { serving_ = std::move(placeID); }
  // The place is no longer served, which the pass's end tells the path finder.
  void stopServing() { serving_.reset(); }
  // The internet listener's port the phone is told; a change is logged.
  void listenOn(std::uint16_t port);
  // The computer left the network: no place is here or served, and nothing is on offer.
  void leave();

  const std::string& here() const { return here_; }
  const std::optional<std::string>& serving() const { return serving_; }
  const std::optional<std::string>& offer() const { return offer_; }
  std::uint16_t port() const { return port_; }

  // The list the phone is told; its port is 0 while no listener port is known.
  PlaceList list(bool pathFinder) const;

  // --- the phone's answers ---

  // A phone at `from` names or declines the router on offer.
  void answer(const ClientMessage& message, const std::string& from);
  void forget(const std::string& placeID);

 private:
  std::optional<std::string> refusal(const std::string& from) const;
  void ignoreOffer();
  void registerOffer(const std::string& name);

  RememberedPlaces remembered_;
  Delegate& delegate_;
  const Logger log_{LogCategory::remote};
  std::optional<std::string> offer_;
  std::string here_;
  std::optional<std::string> serving_;
  std::uint16_t port_ = 0;
};

}  // namespace orva
