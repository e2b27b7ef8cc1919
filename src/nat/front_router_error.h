#pragma once

#include <cstdint>

namespace orva {

// Why a router in front of the computer's own router failed: told apart from the own router's
// UPnPError so the user can hear which router it was (the one where the internet line comes in).
struct FrontRouterError {
  enum class Kind {
    action,       // the router refused with a UPnP error code (`code`)
    unreachable,  // the router did not answer, or answered nothing usable
  };

  Kind kind = Kind::unreachable;
  std::int64_t code = 0;  // the router's code for `action`, 0 otherwise

  static FrontRouterError action(std::int64_t code) { return {Kind::action, code}; }
  static FrontRouterError unreachable() { return {Kind::unreachable, 0}; }

  friend bool operator==(const FrontRouterError&, const FrontRouterError&) = default;
};

}  // namespace orva
