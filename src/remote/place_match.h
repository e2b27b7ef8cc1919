#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "remote/stored_place.h"

namespace orva::PlaceMatch {

struct Match {
  std::size_t index;  // of the place in the list
  bool upgradeUDN;    // the place was found by its gateway and should take the router's UPnP name
  friend bool operator==(const Match&, const Match&) = default;
};

// The place of a router found on the network: by its UPnP name first, then by its gateway key,
// which matches a place's gateway or a place allowed under that key. A key that is not a gateway
// key ("gw:") never matches.
std::optional<Match> find(const std::vector<StoredPlace>& places,
                          const std::optional<std::string>& udn,
                          const std::optional<std::string>& gateway);

}  // namespace orva::PlaceMatch
