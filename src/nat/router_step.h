#pragma once

#include <string>

#include "nat/upnp_client.h"

namespace orva {

// One router of a chain and the internal client its mapping points at: this computer's own
// address on its own router, and the internet address of the router behind on a router in front.
struct RouterStep {
  UPnPClient router;
  std::string target;
};

}  // namespace orva
