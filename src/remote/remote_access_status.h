#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "remote/path_finder_state.h"
#include "values/outside_status.h"
#include "values/remote_endpoint.h"

namespace orva {

// Where access from outside stands, as the panel shows it and the log names it. One value taken
// whole: the remote-access controller publishes it, the set-up pass decides it.
struct RemoteAccessStatus {
  // A router port is mapped and the internet listener is open.
  struct Active {
    RemoteEndpoint endpoint;  // the router's public address and the mapped port
    std::string place;
    int routers = 1;  // routers in a row that carry the mapping
    friend bool operator==(const Active&, const Active&) = default;
  };
  // No router port at a place the user allowed: phones come in through the path finder.
  struct PathFinder {
    std::string place;
    PathFinderWhy why = PathFinderWhy::noUPnP;
    std::uint16_t code = 0;  // the router's error code, 0 when it gave none
    friend bool operator==(const PathFinder&, const PathFinder&) = default;
  };
  // Setting up failed for now and is tried again.
  struct Problem {
    std::string text;                            // shown in the panel as it is
    OutsideState state = OutsideState::unknown;  // what the phone is told
    std::uint16_t code = 0;
    friend bool operator==(const Problem&, const Problem&) = default;
  };
  struct Off {
    friend bool operator==(const Off&, const Off&) = default;
  };
  struct Working {
    friend bool operator==(const Working&, const Working&) = default;
  };
  // No phone is paired, or the paired-phone store cannot be read.
  struct NeedsDevice {
    friend bool operator==(const NeedsDevice&, const NeedsDevice&) = default;
  };
  // The router in front is not at a place the user allowed.
  struct OtherRouter {
    friend bool operator==(const OtherRouter&, const OtherRouter&) = default;
  };
  // The local network is refused to us, so the router cannot be asked.
  struct NeedsLocalNetwork {
    friend bool operator==(const NeedsLocalNetwork&, const NeedsLocalNetwork&) = default;
  };

  std::variant<Active, PathFinder, Problem, Off, Working, NeedsDevice, OtherRouter,
               NeedsLocalNetwork>
      value = Off{};
  friend bool operator==(const RemoteAccessStatus&, const RemoteAccessStatus&) = default;

  template <class Case>
  bool is() const {
    return std::holds_alternative<Case>(value);
  }

  // The status as the log shows it.
  std::string logText() const;
  // What the phone is told of it: the state, the router's code and the place's name. The power
  // and renewal fields are left for the owner to fill.
  OutsideStatus told() const;
  // A router's error code as a status carries it: held to 0...65535.
  static std::uint16_t clampCode(std::int64_t code);
  // Why the path finder serves a place, as the log says it.
  static const char* whyText(PathFinderWhy why);
};

}  // namespace orva
