#pragma once

#include <string>

#include "platform/dispatch/clock.h"

namespace orva {

// A phone that has just paired, shown for a while after the pairing.
struct JustPaired {
  std::string name;
  bool outsideTurnedOn = false;  // pairing from outside switched access from outside on
  Date at;
  friend bool operator==(const JustPaired&, const JustPaired&) = default;
};

}  // namespace orva
