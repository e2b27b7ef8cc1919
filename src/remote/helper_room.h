#pragma once

#include <variant>

namespace orva {

// One phone's rendezvous room as the panel sees it, taken from the state of the room's link.
struct HelperRoom {
  struct Failing {
    int failures = 0;
    bool refused = false;  // the server answered the room's upgrade request with an error status
    friend bool operator==(const Failing&, const Failing&) = default;
  };
  struct Connecting {
    friend bool operator==(const Connecting&, const Connecting&) = default;
  };
  struct Ready {
    friend bool operator==(const Ready&, const Ready&) = default;
  };

  static HelperRoom failing(int failures, bool refused) { return {Failing{failures, refused}}; }
  static HelperRoom connecting() { return {Connecting{}}; }
  static HelperRoom ready() { return {Ready{}}; }

  std::variant<Failing, Connecting, Ready> value;
  friend bool operator==(const HelperRoom&, const HelperRoom&) = default;
};

}  // namespace orva
