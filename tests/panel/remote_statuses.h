#pragma once

#include <cstdint>
#include <string>

#include "remote/path_finder_state.h"
#include "remote/remote_access_status.h"
#include "values/punch_values.h"

namespace orva::test {

// The statuses of access from outside that the panel's tests draw, with their usual details.
inline RemoteAccessStatus active(std::string place, int routers) {
  using Status = RemoteAccessStatus;
  return {Status::Active{RemoteEndpoint{"203.0.113.7", 40123}, std::move(place), routers}};
}

inline RemoteAccessStatus pathFinder(std::string place, PathFinderWhy why, std::uint16_t code = 0) {
  using Status = RemoteAccessStatus;
  return {Status::PathFinder{std::move(place), why, code}};
}

inline RemoteAccessStatus problem(std::string text, OutsideState state) {
  using Status = RemoteAccessStatus;
  return {Status::Problem{std::move(text), state, 0}};
}

// A punch test that got through after `milliseconds`.
inline PunchCheck reachedAfter(std::int64_t milliseconds, Date when) {
  return PunchCheck{true, milliseconds, MappingKind::unknown, MappingKind::unknown, when};
}

}  // namespace orva::test
