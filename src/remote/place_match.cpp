#include "remote/place_match.h"

#include "remote/gateway_key.h"

namespace orva::PlaceMatch {

std::optional<Match> find(const std::vector<StoredPlace>& places,
                          const std::optional<std::string>& udn,
                          const std::optional<std::string>& gateway) {
  const bool hasUDN = udn && !udn->empty();
  if (hasUDN) {
    for (std::size_t index = 0; index < places.size(); ++index) {
      if (places[index].udn == *udn) return Match{index, false};
    }
  }
  if (!gateway || !GatewayKey::isKey(*gateway)) return std::nullopt;
  for (std::size_t index = 0; index < places.size(); ++index) {
    const StoredPlace& place = places[index];
    if (place.gateway == *gateway || place.udn == *gateway) {
      return Match{index, hasUDN && place.udn != *udn};
    }
  }
  return std::nullopt;
}

}  // namespace orva::PlaceMatch
