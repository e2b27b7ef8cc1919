#pragma once

#include <memory>

#include "core/host_controller.h"
#include "platform/dispatch/queue.h"

namespace orva {

class BusWatcher;

// What access from outside needs of this machine beyond the server: a worker for the router
// exchanges, the power management that keeps the machine awake while it waits (over the system
// bus, and the desktop's own inhibition over `sessionBus`), the machine's sleep and wake, the
// watch on the network path, and the question before the computer is opened to the internet.
void addRemoteAccessParts(HostController::Services& services, const QueueRef& mainQueue,
                          const std::shared_ptr<BusWatcher>& sessionBus);

}  // namespace orva
