#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "core/host_server.h"

namespace orva::test {

// Lets go of a server whose callbacks write into the test's fixture, and returns once the server
// is gone. Its queues hold it only weakly, but a report already running holds it until it is done:
// the fixture must outlive that report.
inline void releaseServer(HostServerRef& server) {
  std::weak_ptr<HostServer> gone = server;
  server.reset();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!gone.expired() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace orva::test
