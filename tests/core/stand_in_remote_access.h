#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/host_controller.h"
#include "nat/punch_tester.h"
#include "remote/path_finder_door.h"
#include "remote/remote_access_controller.h"

namespace orva::test {

// Access from outside as the tests hand it to the host controller: no router is ever asked and
// the machine's own route is never read. The path finder's rooms open only where a rendezvous
// server and STUN are given; their doors and the punch tests get no listener, so an offer that
// reaches one is answered as a door that could not open.
struct StandInRemoteAccess {
  // Where the doors and the punch tests report, and their time: the controller's.
  QueueRef mainQueue;
  std::shared_ptr<Clock> clock = systemClock();
  std::shared_ptr<net::WebSocketTransport> rendezvous;
  net::Url rendezvousBase;
  std::optional<StunService> stun;
  RemoteAccessController::Confirmation confirmOpening;
  // The network the computer is on: none, unless the test says otherwise.
  std::function<std::optional<PrimaryRoute>()> route = [] { return std::optional<PrimaryRoute>{}; };
  std::function<std::vector<LocalSubnet>(std::string_view interface)> subnets =
      [](std::string_view) { return std::vector<LocalSubnet>{}; };

  static PunchListenerRef noListener(const net::CertifiedKeyRef&) { return nullptr; }

  HostController::RemoteAccessParts parts() const {
    return [given = *this](const HostServerRef& server) {
      RemoteAccessController::Services remote;
      if (given.rendezvous && given.stun) {
        remote.finder.transport = given.rendezvous;
        remote.finder.base = given.rendezvousBase;
        remote.finder.makeDoor = PathFinderDoor::punchDoors(server, {.mainQueue = given.mainQueue,
                                                                     .clock = given.clock,
                                                                     .stun = *given.stun,
                                                                     .makeListener = noListener});
      }
      if (given.stun) {
        remote.punch = PunchTester::make({.mainQueue = given.mainQueue,
                                          .clock = given.clock,
                                          .stun = *given.stun,
                                          .makeListener = noListener,
                                          .makeIdentity = {}});
      }
      remote.confirmOpening = given.confirmOpening;
      remote.route = given.route;
      remote.subnets = given.subnets;
      return remote;
    };
  }
};

}  // namespace orva::test
