#pragma once

#include <cstdint>
#include <string>

#include "remote/path_finder.h"
#include "remote/remote_access_controller.h"
#include "values/punch_values.h"

namespace orva::test {

// The statuses of access from outside that the panel's tests draw, with their usual details.
inline RemoteAccessController::Status active(std::string place, int routers) {
  using Status = RemoteAccessController::Status;
  return {Status::Active{RemoteEndpoint{"203.0.113.7", 40123}, std::move(place), routers}};
}

inline RemoteAccessController::Status pathFinder(std::string place, PathFinder::Why why,
                                                 std::uint16_t code = 0) {
  using Status = RemoteAccessController::Status;
  return {Status::PathFinder{std::move(place), why, code}};
}

inline RemoteAccessController::Status problem(std::string text, OutsideState state) {
  using Status = RemoteAccessController::Status;
  return {Status::Problem{std::move(text), state, 0}};
}

// A punch test that got through after `milliseconds`.
inline PunchCheck reachedAfter(std::int64_t milliseconds, Date when) {
  return PunchCheck{true, milliseconds, MappingKind::unknown, MappingKind::unknown, when};
}

}  // namespace orva::test
