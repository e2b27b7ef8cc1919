#include "remote/remembered_places.h"

#include <algorithm>

#include "platform/log/logger.h"
#include "platform/settings/settings.h"
#include "platform/uuid.h"
#include "remote/gateway_key.h"
#include "remote/place_match.h"

namespace orva {
namespace {

using nlohmann::json;

const Logger kLog(LogCategory::remote);

const std::string* textAt(const json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() ? found->get_ptr<const std::string*>() : nullptr;
}

// A place as stored: "gateway" may be absent (or null); every other field is required text.
std::optional<StoredPlace> placeFrom(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* id = textAt(value, "id");
  const std::string* udn = textAt(value, "udn");
  const std::string* name = textAt(value, "name");
  const std::string* address = textAt(value, "address");
  if (id == nullptr || udn == nullptr || name == nullptr || address == nullptr) return std::nullopt;
  StoredPlace place{*id, *udn, *name, *address, std::nullopt};
  const auto gateway = value.find("gateway");
  if (gateway != value.end() && !gateway->is_null()) {
    if (!gateway->is_string()) return std::nullopt;
    place.gateway = gateway->get<std::string>();
  }
  return place;
}

// The whole list, or nothing when any entry is not a place.
std::optional<std::vector<StoredPlace>> placesFrom(const json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<StoredPlace> places;
  for (const json& entry : value) {
    auto place = placeFrom(entry);
    if (!place) return std::nullopt;
    places.push_back(std::move(*place));
  }
  return places;
}

json jsonOf(const std::vector<StoredPlace>& places) {
  json list = json::array();
  for (const StoredPlace& place : places) {
    json entry = {
        {"id", place.id}, {"udn", place.udn}, {"name", place.name}, {"address", place.address}};
    if (place.gateway) entry["gateway"] = *place.gateway;
    list.push_back(std::move(entry));
  }
  return list;
}

// A list of texts; anything else, or a list holding anything else, counts as empty.
std::vector<std::string> textsFrom(const std::optional<json>& value) {
  if (!value || !value->is_array()) return {};
  std::vector<std::string> texts;
  for (const json& entry : *value) {
    if (!entry.is_string()) return {};
    texts.push_back(entry.get<std::string>());
  }
  return texts;
}

// A dictionary of texts; anything else, or one holding anything else, counts as empty.
std::map<std::string, std::string> textTableFrom(const std::optional<json>& value) {
  if (!value || !value->is_object()) return {};
  std::map<std::string, std::string> table;
  for (const auto& [key, entry] : value->items()) {
    if (!entry.is_string()) return {};
    table.emplace(key, entry.get<std::string>());
  }
  return table;
}

StoredPlace newPlace(const std::string& udn, const std::string& name,
                     const std::optional<std::string>& gateway) {
  return {Uuid::random().text(), udn, name, "", gateway};
}

}  // namespace

RememberedPlaces::Storage RememberedPlaces::Storage::of(std::shared_ptr<Settings> settings) {
  return {
      .read = [settings](std::string_view key) { return settings->value(key); },
      .write = [settings](std::string_view key,
                          nlohmann::json value) { settings->set(key, std::move(value)); },
  };
}

RememberedPlaces::RememberedPlaces(Storage storage)
    : storage_(std::move(storage)), places_(load(storage_)) {}

std::vector<StoredPlace> RememberedPlaces::load(const Storage& storage) {
  if (const auto stored = storage.read(kPlacesKey)) {
    if (auto places = placesFrom(*stored)) return std::move(*places);
  }
  // Absent or unreadable: the older form, whose list is left as it is.
  std::vector<StoredPlace> places;
  for (const std::string& router : textsFrom(storage.read(kLegacyRoutersKey))) {
    places.push_back(newPlace(router, "", std::nullopt));
  }
  storage.write(kPlacesKey, jsonOf(places));
  return places;
}

void RememberedPlaces::save() { storage_.write(kPlacesKey, jsonOf(places_)); }

void RememberedPlaces::makeRoom() {
  if (places_.size() < kMostPlaces) return;
  const auto unnamed = std::find_if(places_.begin(), places_.end(),
                                    [](const StoredPlace& place) { return place.name.empty(); });
  places_.erase(unnamed != places_.end() ? unnamed : places_.begin());
}

void RememberedPlaces::approve(const std::string& routerID,
                               const std::optional<std::string>& gateway) {
  stopIgnoring(routerID);
  const bool byGateway = GatewayKey::isKey(routerID);
  std::optional<std::string> key = gateway;
  if (!key && byGateway) key = routerID;
  const auto udn = byGateway ? std::nullopt : std::optional(routerID);
  if (PlaceMatch::find(places_, udn, key)) return;
  kLog.notice("router allowed{}", byGateway ? " (by gateway)" : "");
  append(newPlace(routerID, "", gateway));
}

void RememberedPlaces::registerPlace(const std::string& udn, const std::string& name) {
  stopIgnoring(udn);
  const auto gateway = GatewayKey::isKey(udn) ? std::optional(udn) : std::nullopt;
  const auto same = [&](const StoredPlace& place) { return place.udn == udn; };
  if (auto own = std::find_if(places_.begin(), places_.end(), same); own != places_.end()) {
    own->name = name;
    std::erase_if(places_,
                  [&](const StoredPlace& place) { return place.name == name && place.udn != udn; });
    save();
    return;
  }
  const auto named = [&](const StoredPlace& place) { return place.name == name; };
  if (auto other = std::find_if(places_.begin(), places_.end(), named); other != places_.end()) {
    // The name moves with its place: the phone knows the place by its id.
    other->udn = udn;
    other->address.clear();
    other->gateway = gateway;
    save();
    return;
  }
  append(newPlace(udn, name, gateway));
}

void RememberedPlaces::setAddress(const std::string& id, const std::string& address) {
  auto place = std::find_if(places_.begin(), places_.end(),
                            [&](const StoredPlace& each) { return each.id == id; });
  if (place == places_.end()) return;
  place->address = address;
  save();
}

std::optional<StoredPlace> RememberedPlaces::locatePlace(
    const std::optional<std::string>& udn, const std::optional<std::string>& gateway,
    const std::optional<std::string>& placeNow) {
  const auto match = PlaceMatch::find(places_, udn, gateway);
  if (!match) return std::nullopt;
  StoredPlace& place = places_[match->index];
  const StoredPlace before = place;
  if (match->upgradeUDN) place.udn = *udn;
  if (gateway) place.gateway = gateway;
  if (place != before) save();
  const bool byGateway = !udn || udn->empty() || before.udn != *udn;
  if (byGateway && placeNow != place.id) kLog.notice("place identified by gateway");
  return place;
}

std::string RememberedPlaces::routerKey(std::string_view routerID) {
  return GatewayKey::shortDigest(routerID);
}

void RememberedPlaces::saveLocation(const net::Url& url, const std::string& udn) {
  auto locations = textTableFrom(storage_.read(kLocationsKey));
  const auto known = locations.find(udn);
  if (known != locations.end() && known->second == url.text) return;
  locations[udn] = url.text;
  // Routers no longer remembered have no use for theirs.
  std::erase_if(locations, [&](const auto& entry) {
    const std::string& router = entry.first;
    return router != udn &&
           std::none_of(places_.begin(), places_.end(),
                        [&](const StoredPlace& place) { return place.udn == router; });
  });
  storage_.write(kLocationsKey, json(locations));
}

std::map<std::string, net::Url> RememberedPlaces::knownLocations() const {
  std::map<std::string, net::Url> known;
  for (const auto& [router, text] : textTableFrom(storage_.read(kLocationsKey))) {
    if (auto url = net::Url::parse(text)) known.emplace(router, std::move(*url));
  }
  return known;
}

std::vector<std::string> RememberedPlaces::ignored() const {
  return textsFrom(storage_.read(kIgnoredKey));
}

void RememberedPlaces::stopIgnoring(const std::string& routerID) {
  auto routers = ignored();
  std::erase(routers, routerID);
  storage_.write(kIgnoredKey, json(routers));
}

void RememberedPlaces::append(StoredPlace place) {
  makeRoom();
  places_.push_back(std::move(place));
  save();
}

void RememberedPlaces::ignore(const std::vector<std::string>& routerIDs) {
  auto routers = ignored();
  for (const auto& routerID : routerIDs) {
    if (std::find(routers.begin(), routers.end(), routerID) == routers.end()) {
      routers.push_back(routerID);
    }
  }
  storage_.write(kIgnoredKey, json(routers));
}

std::optional<StoredPlace> RememberedPlaces::forget(const std::string& id) {
  const auto same = [&](const StoredPlace& place) { return place.id == id; };
  const auto found = std::find_if(places_.begin(), places_.end(), same);
  if (found == places_.end()) return std::nullopt;
  StoredPlace place = *found;
  std::erase_if(places_, same);
  save();
  auto locations = textTableFrom(storage_.read(kLocationsKey));
  if (locations.erase(place.udn) > 0) storage_.write(kLocationsKey, json(locations));
  std::vector<std::string> declined{place.udn};
  if (place.gateway) declined.push_back(*place.gateway);
  ignore(declined);
  return place;
}

}  // namespace orva
