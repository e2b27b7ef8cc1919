#pragma once

#include <string>
#include <vector>

#include "nat/router_step.h"

namespace orva {

// How the outside reaches this computer: the chain of routers, this computer's own router first,
// and the public IPv4 address of the outermost one.
struct WayIn {
  std::vector<RouterStep> steps;
  std::string address;
};

}  // namespace orva
