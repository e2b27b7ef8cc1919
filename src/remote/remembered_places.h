#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/url.h"
#include "remote/stored_place.h"

namespace orva {

class Settings;

// The router networks at which the user allowed access from outside, kept in the user's
// settings, with the routers the user declined and the description URLs of known routers. A
// router is known by its UPnP unique device name or, where it answers no UPnP, by the key of its
// gateway's hardware address; a place learns either once it is seen. The remote-access controller
// owns the one instance. Used on the main queue.
class RememberedPlaces {
 public:
  static constexpr std::string_view kPlacesKey = "remoteAccessPlaces";
  // The older form: a list of the UPnP names of allowed routers, only ever read.
  static constexpr std::string_view kLegacyRoutersKey = "remoteAccessRouters";
  static constexpr std::string_view kIgnoredKey = "remoteAccessIgnored";
  static constexpr std::string_view kLocationsKey = "remoteAccessRouterLocations";
  // Additions beyond this many push a place out.
  static constexpr std::size_t kMostPlaces = 8;

  // Where the entries are kept: the user's settings, or a table of a test's own.
  struct Storage {
    std::function<std::optional<nlohmann::json>(std::string_view key)> read;
    std::function<void(std::string_view key, nlohmann::json value)> write;

    static Storage of(std::shared_ptr<Settings> settings);
  };

  // Loads the places, migrating them from the older form where they cannot be read.
  explicit RememberedPlaces(Storage storage);

  // The stored places, or those migrated from the older form, which are then stored; an empty
  // list is stored too, so that the first start leaves the current form behind.
  static std::vector<StoredPlace> load(const Storage& storage);

  const std::vector<StoredPlace>& places() const { return places_; }
  // Writes the places as they are.
  void save();
  // Records a place's internet address as the last mapping found it, and writes the places.
  void setAddress(const std::string& id, const std::string& address);
  // Drops one place when the list is full: the first unnamed one, else the first.
  void makeRoom();

  // Allows a router (a UPnP name or a gateway key) as a new unnamed place, with its gateway key
  // when known; a router already remembered changes nothing. Either way it is no longer declined.
  void approve(const std::string& routerID, const std::optional<std::string>& gateway);
  // Names the router the phone was offered, with a name already cleaned. The name then stands
  // for this router only: a place of another router by that name moves here, or is dropped
  // when this router has a place of its own.
  void registerPlace(const std::string& udn, const std::string& name);
  // The place of the router a set-up pass found, with what it learnt of the router (its UPnP
  // name, its gateway key) stored. `placeNow` is the id of the place being served.
  std::optional<StoredPlace> locatePlace(const std::optional<std::string>& udn,
                                         const std::optional<std::string>& gateway,
                                         const std::optional<std::string>& placeNow);

  // The short key of a router id that the phone sees and echoes.
  static std::string routerKey(std::string_view routerID);

  // Remembers the description URL of a router by its UPnP name, keeping only those of
  // remembered places.
  void saveLocation(const net::Url& url, const std::string& udn);
  // The remembered description URLs by UPnP name; values that are no URLs are left out.
  std::map<std::string, net::Url> knownLocations() const;

  // The routers the user declined, never offered for naming.
  std::vector<std::string> ignored() const;
  // Declines routers (UPnP names or gateway keys): they are not offered for naming again. Each
  // is listed once.
  void ignore(const std::vector<std::string>& routerIDs);
  // Drops every place with that id and its router's description URL, and declines its router
  // (and gateway) so that it is not offered again. The first place of that id; none when no
  // place has it, and then nothing changes.
  std::optional<StoredPlace> forget(const std::string& id);

 private:
  void stopIgnoring(const std::string& routerID);
  void append(StoredPlace place);

  Storage storage_;
  std::vector<StoredPlace> places_;
};

}  // namespace orva
