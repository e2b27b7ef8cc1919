#pragma once

#include <memory>

#include "core/host_controller.h"
#include "platform/dispatch/queue.h"
#include "platform/power/power_events.h"
#include "platform/settings/settings.h"

namespace orva {

class BusWatcher;

// What access from outside takes of this machine beyond the server: a worker for the router
// exchanges and the port mapper through the routers, the rendezvous server's transport and STUN
// for the path finder's QUIC doors and the punch tests, the power management that keeps the
// machine awake while it waits (over the system bus, and the desktop's own inhibition over the
// session bus), the machine's sleep and wake, the route and the watch on the network path, and
// the question before the computer is opened to the internet.
struct RemoteAccessParts {
  QueueRef mainQueue;
  std::shared_ptr<Settings> settings;
  // The program's one connection to each bus.
  std::shared_ptr<BusWatcher> systemBus;
  std::shared_ptr<BusWatcher> sessionBus;
  // A listener of the program's one subscription to the machine's sleep and wake.
  std::shared_ptr<PowerEvents> sleepAndWake;

  // Gives the controller access from outside over these parts, and the sleep and wake notices.
  void addTo(HostController::Services& services) const;
};

}  // namespace orva
