#include "core/server_services.h"

#include "platform/check.h"

namespace orva {

// None of these has a safe stand-in: the server refuses to start rather than pick one.
void ServerServices::requireComplete() const {
  check(mainQueue != nullptr, "the host server needs a main queue");
  check(settings != nullptr, "the host server needs the settings");
  check(listeners != nullptr, "the host server needs a listener factory");
  check(saveDevices != nullptr, "the host server needs a store for the paired phones");
  check(computerName != nullptr, "the host server needs the computer's name");
  check(localSubnets != nullptr && interfaceSubnets != nullptr,
        "the host server needs the machine's networks");
  check(random16 != nullptr, "the host server needs a source of random ports");
}

}  // namespace orva
