#include "remote/outside_setup.h"

#include <algorithm>
#include <map>
#include <span>
#include <utility>

#include "platform/dispatch/serial_queue.h"
#include "remote/gateway_key.h"

namespace orva {

using Status = RemoteAccessStatus;

std::shared_ptr<OutsideSetup> OutsideSetup::make(Parts parts, RemoteAccessSwitch& control,
                                                 PlaceDesk& desk, Delegate& delegate) {
  return std::shared_ptr<OutsideSetup>(new OutsideSetup(std::move(parts), control, desk, delegate));
}

OutsideSetup::OutsideSetup(Parts parts, RemoteAccessSwitch& control, PlaceDesk& desk,
                           Delegate& delegate)
    : parts_(std::move(parts)),
      control_(control),
      desk_(desk),
      delegate_(delegate),
      gatewayQueue_(SerialQueue::make("remote.gateway", SerialQueue::QoS::utility, parts_.clock)) {}

void OutsideSetup::run(std::shared_ptr<const void> owner) {
  if (running_) {
    runAgain_ = true;
    return;
  }
  running_ = true;
  runPasses(std::move(owner)).detach();
}

// The frame keeps `owner` until the last pass ends.
Async<> OutsideSetup::runPasses(std::shared_ptr<const void> /*owner*/) {
  co_await nextTurn();
  do {
    co_await pass();
    delegate_.passEnded();
  } while (std::exchange(runAgain_, false));
  running_ = false;
}

bool OutsideSetup::allowRefusedRouter() {
  if (!refusedRouter_) return false;
  const RefusedRouter router = *std::exchange(refusedRouter_, std::nullopt);
  desk_.remembered().approve(router.key, router.gateway);
  return true;
}

std::optional<std::string> OutsideSetup::refusedRouter() const {
  if (!refusedRouter_) return std::nullopt;
  return refusedRouter_->key;
}

void OutsideSetup::dropRouter() {
  client_.reset();
  if (parts_.mapping) parts_.mapping->forgetFrontRouters();
}

std::optional<std::string> OutsideSetup::router() const {
  if (!client_) return std::nullopt;
  return client_->gateway().udn;
}

// One attempt to make this computer reachable from outside on the network it is on now. The
// policy chooses each step from what the pass has learnt; the pass carries it out. It ends in a
// status; every failure also plans a retry.
Async<> OutsideSetup::pass() {
  const bool approve = std::exchange(approveNextRouter_, false);
  const OutsideSetupPolicy policy(texts());
  const auto pairing = delegate_.pairing();
  OutsideSetupPolicy::Learnt learnt;
  learnt.enabled = control_.isEnabled();
  learnt.pairingKnown = pairing.known;
  learnt.hasPhone = pairing.hasPhone;
  std::optional<PrimaryRoute> route;
  if (learnt.enabled && learnt.pairingKnown && learnt.hasPhone) route = parts_.route();
  learnt.hasRoute = route.has_value();
  std::optional<std::string> udn;
  std::optional<std::string> key;
  std::optional<std::string> routerID;
  std::optional<StoredPlace> place;
  std::optional<WayIn> way;
  for (;;) {
    learnt.status = control_.status();
    learnt.failures = control_.failures();
    learnt.routerOnRoute = client_ && clientRoute_ == route;
    if (route) learnt.lease = lease();
    const auto step = policy.next(learnt, parts_.clock->now());
    if (step.keepsAllowance) approveNextRouter_ = approveNextRouter_ || approve;
    if (step.leavesPlace) desk_.stopServing();
    if (step.dropsRouter) dropRouter();
    using Kind = OutsideSetupPolicy::Step::Kind;
    switch (step.kind) {
      case Kind::close: {
        desk_.at({});
        desk_.withdrawOffer();
        const bool endQRDoor = step.status.is<Status::Off>() && control_.takeUserTurnedOff();
        co_await close(true, endQRDoor);
        control_.show(step.status);
        co_return;
      }
      case Kind::waitForPairing: control_.show(step.status); co_return;
      case Kind::showWorking: control_.show(step.status); break;
      case Kind::search: {
        dropRouter();
        if (clientRoute_ != route && parts_.mapping) parts_.mapping->clearLastMappedAt();
        clientRoute_ = route;
        const UPnPClient::Discovery discovery = co_await discover(*route);
        learnt.search = discovery.result;
        learnt.blockedBefore =
            std::exchange(blockedOnce_, discovery.result == UPnPClient::Discovery::Result::blocked);
        if (discovery.result == UPnPClient::Discovery::Result::found) {
          client_ = discovery.client;
          if (client_ && discovery.location) {
            desk_.remembered().saveLocation(*discovery.location, client_->gateway().udn);
          }
        }
        break;
      }
      case Kind::identify:
        if (client_ && !client_->gateway().udn.empty()) udn = client_->gateway().udn;
        key = co_await gatewayKey(*route);
        routerID = udn ? udn : key;
        learnt.identified = routerID.has_value();
        break;
      case Kind::locate:
        if (approve) desk_.remembered().approve(*routerID, key);
        place = desk_.remembered().locatePlace(udn, key, desk_.serving());
        desk_.offerFor(place, *routerID);
        learnt.located = true;
        if (place) {
          learnt.place = place->name;
          desk_.serve(place->id);
        }
        learnt.canMap = client_ && parts_.mapping;
        break;
      case Kind::refuse:
        refusedRouter_ = RefusedRouter{*routerID, key};
        desk_.at({});
        co_await close(false, false);
        control_.show(step.status);
        delegate_.publishPlaces();
        co_return;
      case Kind::lookUp:
        learnt.lookup = co_await parts_.mapping->lookUp(*client_, *route);
        logRouterFailure(*learnt.lookup);
        if (const auto* lookup = std::get_if<PortMapper::Lookup>(&*learnt.lookup)) {
          way = lookup->way;
        }
        break;
      case Kind::open:
        learnt.opened = co_await parts_.mapping->open(*way, listener());
        logRouterFailure(*learnt.opened);
        break;
      case Kind::show: control_.show(step.status); co_return;
      case Kind::fail:
        control_.renewingNow(false);
        control_.show(step.status);
        control_.scheduleRetry();
        co_return;
      case Kind::renew:
        if (const auto* finder = std::get_if<Status::PathFinder>(&step.status.value)) {
          log_.notice(
              "router will not open the port while the mapping holds ({}): serving until it "
              "runs out",
              Status::whyText(finder->why));
        } else {
          log_.notice("router trouble while the mapping holds ({}): trying again",
                      step.status.logText());
        }
        control_.renewingNow(true);
        control_.scheduleRetry();
        co_return;
      case Kind::pathFinder:
        desk_.at(place->id);
        co_await close(false, false);
        control_.show(step.status);
        control_.renewingNow(false);
        control_.reachableNow();
        delegate_.publishPlaces();
        if (step.retry) control_.scheduleRetry();
        co_return;
      case Kind::mapped:
        mapped(*place, *route, *way, *std::get<PortMapper::Port>(*learnt.opened));
        co_return;
    }
  }
}

// The port is open through every router of the way.
void OutsideSetup::mapped(const StoredPlace& place, const PrimaryRoute& route, const WayIn& way,
                          std::uint16_t port) {
  // The place may have been forgotten while the routers were asked: its mapping then stays
  // until the next pass closes it.
  const auto& stored = desk_.places();
  const auto current = std::ranges::find(stored, place.id, &StoredPlace::id);
  if (current == stored.end()) return;
  const StoredPlace now = *current;
  if (way.steps.size() != routersInRow_) {
    log_.notice("port open through {} router(s) in a row", way.steps.size());
    routersInRow_ = way.steps.size();
  }
  desk_.listenOn(port);
  if (now.address != way.address) {
    if (!now.address.empty()) log_.notice("public address changed at this place");
    desk_.remembered().setAddress(now.id, way.address);
  }
  desk_.at(parts_.route() == route ? now.id : std::string());
  delegate_.publishPlaces();
  control_.show(
      Status{Status::Active{{way.address, port}, now.name, static_cast<int>(way.steps.size())}});
  control_.renewingNow(false);
  control_.reachableNow();
  control_.retriesStartOver();
  control_.cancelRetry();
}

Async<UPnPClient::Discovery> OutsideSetup::discover(PrimaryRoute route) {
  if (!parts_.mapping) co_return UPnPClient::Discovery{};
  std::map<std::string, std::string> known;
  for (const auto& [router, url] : desk_.remembered().knownLocations()) {
    known.emplace(router, url.text);
  }
  co_return co_await parts_.mapping->discover(std::move(route), std::move(known));
}

Async<std::optional<std::string>> OutsideSetup::gatewayKey(PrimaryRoute route) {
  GatewayReading reading;
  if (parts_.readGateway) {
    auto read = [read = parts_.readGateway, route = std::move(route)] { return read(route); };
    reading = co_await onQueue(gatewayQueue_, std::move(read));
  }
  if (!gatewayRead_ || reading.key != gatewayKey_) {
    log_.notice("gateway identity: {}",
                reading.key
                    ? "found (" + std::string(GatewayIdentity::rawValue(reading.source)) + ")"
                    : std::string("none"));
  }
  gatewayRead_ = true;
  gatewayKey_ = reading.key;
  co_return reading.key;
}

OutsideSetup::GatewayReading OutsideSetup::readGatewayOf(const PrimaryRoute& route) {
  if (const auto mac = GatewayIdentity::fromTable(route.gateway, route.interface)) {
    if (auto key = GatewayKey::from(std::span<const std::uint8_t>(*mac))) {
      return {std::move(key), GatewayIdentity::Source::table};
    }
  }
  std::optional<std::string> key;
  if (const auto text = GatewayIdentity::fromTool(route.gateway, route.interface)) {
    key = GatewayKey::from(std::string_view(*text));
  }
  return {std::move(key), GatewayIdentity::Source::tool};
}

// The port mapper opens the internet listener through the server, which answers on the main
// queue; none when it may not, or once this is gone.
PortMapper::Listen OutsideSetup::listener() {
  const std::weak_ptr<OutsideSetup> weak = weak_from_this();
  return [weak](bool newPort, std::function<void(std::optional<std::uint16_t>)> done) {
    if (auto self = weak.lock()) {
      self->parts_.server->startRemoteListener(newPort, std::move(done));
    } else {
      done(std::nullopt);
    }
  };
}

// A router's own word against the request is logged with its code; silence is not.
template <class T>
void OutsideSetup::logRouterFailure(const PortMapper::Result<T>& answer) const {
  if (const auto* front = std::get_if<FrontRouterError>(&answer)) {
    if (front->kind != FrontRouterError::Kind::unreachable) {
      log_.notice("router in front: error {}", front->code);
    }
  } else if (const auto* own = std::get_if<UPnPError>(&answer)) {
    if (own->kind() == UPnPError::Kind::action) log_.notice("router error {}", own->code());
  }
}

Async<> OutsideSetup::close(bool forget, bool endQRDoor) {
  control_.cancelRetry();
  if (parts_.mapping) co_await parts_.mapping->close();
  parts_.server->stopRemoteListener(forget, endQRDoor);
}

OutsideSetupPolicy::Lease OutsideSetup::lease() const {
  OutsideSetupPolicy::Lease lease;
  if (!parts_.mapping) return lease;
  const auto mapped = parts_.mapping->mapped();
  lease.throughRouters = mapped && !mapped->steps.empty();
  if (!lease.throughRouters) return lease;
  lease.sameRoute = clientRoute_ == parts_.route();
  lease.sameRouter =
      !client_ || client_->gateway().udn == mapped->steps.front().router.gateway().udn;
  lease.mappedAt = parts_.mapping->lastMappedAt();
  return lease;
}

bool OutsideSetup::stillReachable() const {
  return OutsideSetupPolicy::stillServes(lease(), parts_.clock->now());
}

const Texts& OutsideSetup::texts() const { return parts_.texts ? *parts_.texts : Texts::shared(); }

}  // namespace orva
