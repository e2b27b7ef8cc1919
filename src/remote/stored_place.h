#pragma once

#include <optional>
#include <string>

namespace orva {

// One remembered place: a router network at which the user allowed access from outside.
struct StoredPlace {
  std::string id;       // a random UUID made when the place was added; the phone names it by this
  std::string udn;      // the router id: its UPnP unique device name, or a gateway key
  std::string name;     // given by the phone (at most 20 characters); empty while unnamed
  std::string address;  // the router's internet address at the last mapping, or empty
  std::optional<std::string> gateway;  // the place's gateway key, once known

  friend bool operator==(const StoredPlace&, const StoredPlace&) = default;
};

}  // namespace orva
