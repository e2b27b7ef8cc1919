#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "nat/gateway_identity.h"
#include "nat/port_mapper.h"
#include "nat/primary_route.h"
#include "nat/upnp_client.h"
#include "nat/way_in.h"
#include "platform/dispatch/async.h"
#include "platform/dispatch/clock.h"
#include "platform/dispatch/queue.h"
#include "platform/log/logger.h"
#include "platform/text/texts.h"
#include "remote/outside_mapping.h"
#include "remote/outside_setup_policy.h"
#include "remote/place_desk.h"
#include "remote/remote_access_server.h"
#include "remote/remote_access_switch.h"

namespace orva {

// Runs the set-up passes, one at a time: each finds the router this computer is behind, checks it
// belongs to a place the user allowed, and maps a port through the routers there or hands the
// place to the path finder. `OutsideSetupPolicy` chooses each step; this carries it out against
// the routers, the server's internet listener, the place desk and the switch, and keeps what a
// pass learns for the next: the router, the route it was found on, the gateway's identity.
// Confined to the main queue; tells its owner through one delegate.
class OutsideSetup : public std::enable_shared_from_this<OutsideSetup> {
 public:
  // The key of the gateway's hardware address, and where it was read.
  struct GatewayReading {
    std::optional<std::string> key;
    GatewayIdentity::Source source = GatewayIdentity::Source::table;
  };

  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Whether the paired phones are known yet, and whether one can be served.
    struct Pairing {
      bool known = false;
      bool hasPhone = false;
    };
    virtual Pairing pairing() const = 0;
    // The place list the phone is told changed.
    virtual void publishPlaces() = 0;
    // A pass ended: the rooms, the power and the phone follow its status.
    virtual void passEnded() = 0;
  };

  struct Parts {
    std::shared_ptr<RemoteAccessServer> server;
    QueueRef mainQueue;
    std::shared_ptr<Clock> clock;
    // None where no router is ever asked.
    std::shared_ptr<OutsideMapping> mapping;
    // Reads the gateway's hardware address of a route, blocking; it runs on a queue of its own.
    // Unset: no gateway is ever read.
    std::function<GatewayReading(const PrimaryRoute& route)> readGateway;
    std::function<std::optional<PrimaryRoute>()> route;
    const Texts* texts = nullptr;
  };

  static std::shared_ptr<OutsideSetup> make(Parts parts, RemoteAccessSwitch& control,
                                            PlaceDesk& desk, Delegate& delegate);
  OutsideSetup(const OutsideSetup&) = delete;
  OutsideSetup& operator=(const OutsideSetup&) = delete;

  // Runs a pass now; while one runs, exactly one more after it. `owner` is held until the passes
  // end, since they reach the parts it holds.
  void run(std::shared_ptr<const void> owner);
  // The user's allowance: the next router a pass reaches becomes a place.
  void allowNextRouter() { approveNextRouter_ = true; }
  bool allowsNextRouter() const { return approveNextRouter_; }
  // Allows the router the last pass refused; false when none was.
  bool allowRefusedRouter();
  // The router the last pass refused, when one was.
  std::optional<std::string> refusedRouter() const;
  // The router is looked for again by the next pass.
  void dropRouter();
  // The router found, by its UPnP name; none while none is.
  std::optional<std::string> router() const;
  // The route the router was found on.
  const std::optional<PrimaryRoute>& routerRoute() const { return clientRoute_; }
  // The last search was refused the local network.
  bool blockedOnce() const { return blockedOnce_; }
  // The last mapping as a pass judges it, and whether it still serves.
  OutsideSetupPolicy::Lease lease() const;
  bool stillReachable() const;

  // The gateway's hardware address from the kernel's table, else from the arp tool.
  static GatewayReading readGatewayOf(const PrimaryRoute& route);

  const QueueRef& coroutineQueue() const { return parts_.mainQueue; }

 private:
  OutsideSetup(Parts parts, RemoteAccessSwitch& control, PlaceDesk& desk, Delegate& delegate);
  Async<> runPasses(std::shared_ptr<const void> owner);
  Async<> pass();
  void mapped(const StoredPlace& place, const PrimaryRoute& route, const WayIn& way,
              std::uint16_t port);
  Async<UPnPClient::Discovery> discover(PrimaryRoute route);
  Async<std::optional<std::string>> gatewayKey(PrimaryRoute route);
  PortMapper::Listen listener();
  template <class T>
  void logRouterFailure(const PortMapper::Result<T>& answer) const;
  Async<> close(bool forget, bool endQRDoor);
  const Texts& texts() const;

  // The router refused as no remembered place, which the panel may allow.
  struct RefusedRouter {
    std::string key;
    std::optional<std::string> gateway;
  };

  Parts parts_;
  RemoteAccessSwitch& control_;
  PlaceDesk& desk_;
  Delegate& delegate_;
  const Logger log_{LogCategory::remote};
  // Where the gateway's hardware address is read: the arp tool may block for seconds.
  const QueueRef gatewayQueue_;

  bool running_ = false;
  bool runAgain_ = false;
  bool approveNextRouter_ = false;
  // The router the last pass talked to; none makes the next pass look again.
  std::optional<UPnPClient> client_;
  std::optional<PrimaryRoute> clientRoute_;
  std::size_t routersInRow_ = 1;
  bool blockedOnce_ = false;
  std::optional<std::string> gatewayKey_;
  bool gatewayRead_ = false;
  std::optional<RefusedRouter> refusedRouter_;
};

}  // namespace orva
