#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orva {

// One remembered place (a router network where access from outside is allowed), as the phone
// sees it.
struct RemotePlace {
  std::string id;
  std::string name;
  std::string address;

  friend bool operator==(const RemotePlace&, const RemotePlace&) = default;
};

// What the phone is told about places.
struct PlaceList {
  std::uint16_t port = 0;           // the internet listener's port
  std::vector<RemotePlace> places;  // every remembered place, in stored order
  std::string here;                 // the id of the place this computer is at, or empty
  std::string offer;                // the offered router's key, or empty
  bool offerKnown = false;          // the offered router is already a remembered place
  bool pathFinder = false;          // the path finder may serve the places

  // The empty list sent when access from outside is switched off or forgotten.
  static PlaceList forget() { return {}; }

  friend bool operator==(const PlaceList&, const PlaceList&) = default;
};

}  // namespace orva
