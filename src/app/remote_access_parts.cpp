#include "app/remote_access_parts.h"

#include <memory>
#include <optional>
#include <string_view>

#include "app/opening_question.h"
#include "nat/network_info.h"
#include "nat/port_mapper.h"
#include "nat/primary_route.h"
#include "nat/punch_tester.h"
#include "nat/quic_punch_listener.h"
#include "nat/stun_service.h"
#include "platform/bus/bus_watcher.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/net/beast_websocket_transport.h"
#include "platform/net/network_path.h"
#include "platform/net/system_host_resolver.h"
#include "platform/power/logind_sleep_delay.h"
#include "platform/power/system_power_management.h"
#include "platform/text/texts.h"
#include "remote/path_finder_door.h"
#include "remote/remote_access_controller.h"
#include "remote/rendezvous_policy.h"
#include "remote/sleep_wake_notices.h"

namespace orva {

namespace {

// What stays the same for every server the controller makes: made once, shared by the passes.
struct Machine {
  QueueRef mainQueue;
  std::shared_ptr<Settings> settings;
  QueueRef routerWorker;
  std::shared_ptr<net::WebSocketTransport> rendezvous;
  net::Url rendezvousBase;
  StunService stun;
  std::shared_ptr<PowerManagement> power;
};

// The path finder's rooms meet the rendezvous server, read once, over one transport; its doors
// hand the phones that punched through to the server.
PathFinder::Services pathFinder(const Machine& machine, const HostServerRef& server) {
  PathFinder::Services finder;
  finder.mainQueue = machine.mainQueue;
  finder.transport = machine.rendezvous;
  finder.base = machine.rendezvousBase;
  finder.makeDoor = PathFinderDoor::punchDoors(server, {.mainQueue = machine.mainQueue,
                                                        .stun = machine.stun,
                                                        .makeListener = makeQuicPunchListener});
  return finder;
}

// The router entries are named after this host, the same after every restart.
std::shared_ptr<OutsideMapping> routerMapping(const Machine& machine, const HostServerRef& server) {
  auto mapper = PortMapper::make({
      .name = "Vask-" + server->hostID().substr(0, 8),
      .mainQueue = machine.mainQueue,
      .worker = machine.routerWorker,
      .settings = machine.settings,
  });
  return OutsideMapping::of(std::move(mapper), machine.routerWorker);
}

RemoteAccessController::Services remoteAccess(const Machine& machine, const HostServerRef& server) {
  RemoteAccessController::Services remote;
  remote.finder = pathFinder(machine, server);
  remote.mapping = routerMapping(machine, server);
  remote.readGateway = RemoteAccessController::readGatewayOf;
  // The kernel's network path, reported on the main queue where the controller compares it.
  remote.watchPath = [mainQueue = machine.mainQueue](net::NetworkPathWatch::Report report) {
    return net::NetworkPathWatch::start(mainQueue, std::move(report));
  };
  remote.punch = PunchTester::make({.mainQueue = machine.mainQueue,
                                    .stun = machine.stun,
                                    .makeListener = makeQuicPunchListener,
                                    .makeIdentity = {}});
  remote.power = machine.power;
  remote.confirmOpening = OpeningQuestion::asker(Texts::shared());
  remote.route = PrimaryRoute::current;
  remote.subnets = [](std::string_view interface) { return NetworkInfo::localSubnets(interface); };
  return remote;
}

}  // namespace

void RemoteAccessParts::addTo(HostController::Services& services) const {
  const Machine machine{
      .mainQueue = mainQueue,
      .settings = settings,
      .routerWorker = SerialQueue::make("qba.routers", SerialQueue::QoS::utility),
      .rendezvous = net::BeastWebSocketTransport::make(mainQueue),
      .rendezvousBase = RendezvousPolicy::baseURL(*settings),
      .stun = StunService::fromSettings(*settings, std::make_shared<net::SystemHostResolver>()),
      // The power source is followed on the main queue, where the controller reads it.
      .power = std::make_shared<SystemPowerManagement>(systemBus, sessionBus, mainQueue),
  };
  services.remoteAccess = [machine](const HostServerRef& server) {
    return remoteAccess(machine, server);
  };
  services.sleepWake = std::make_shared<SleepWakeNotices>(
      sleepAndWake, std::make_shared<LogindSleepDelay>(), mainQueue);
}

}  // namespace orva
