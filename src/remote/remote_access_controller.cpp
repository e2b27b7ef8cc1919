#include "remote/remote_access_controller.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <utility>

#include "platform/check.h"
#include "platform/dispatch/serial_queue.h"
#include "remote/gateway_key.h"
#include "remote/place_name.h"
#include "values/local_source.h"

namespace orva {

namespace {

// A computer that was reachable a moment ago stays awake this long while it sets up again.
constexpr Duration kRemoteAwakeAfterReachable = std::chrono::seconds(1800);

const char* remoteProbeName(OutsideProbe probe) {
  switch (probe) {
    case OutsideProbe::reached: return "reached";
    case OutsideProbe::noAnswer: return "noAnswer";
    case OutsideProbe::wrongAnswer: return "wrongAnswer";
    case OutsideProbe::noCellular: return "noCellular";
  }
  return "unknown";
}

template <class Case>
bool remoteStatusIs(const RemoteAccessController::Status& status) {
  return std::holds_alternative<Case>(status.value);
}

}  // namespace

// --- construction ---

std::shared_ptr<RemoteAccessController> RemoteAccessController::make(Services services) {
  check(services.server && services.settings && services.mainQueue && services.clock,
        "remote access needs the server, the settings, the main queue and a clock");
  auto controller =
      std::shared_ptr<RemoteAccessController>(new RemoteAccessController(std::move(services)));
  controller->installCallbacks();
  if (controller->isEnabled_) controller->startWatching();
  controller->sendOutsideStatus();
  return controller;
}

RemoteAccessController::RemoteAccessController(Services services)
    : services_(std::move(services)),
      server_(services_.server),
      pathFinder_(PathFinder::make(server_, services_.finder)),
      places_(RememberedPlaces::Storage::of(services_.settings)),
      gatewayQueue_(
          SerialQueue::make("remote.gateway", SerialQueue::QoS::utility, services_.clock)) {
  if (services_.power) power_.emplace(services_.power);
  isEnabled_ = services_.settings->boolean(kEnabledKey).value_or(false);
  if (power_) onBattery_ = power_->onBattery();
}

RemoteAccessController::~RemoteAccessController() {
  if (timer_) timer_->cancel();
  if (retryWork_) retryWork_->cancel();
  if (pathDebounce_) pathDebounce_->cancel();
}

void RemoteAccessController::installCallbacks() {
  const std::weak_ptr<RemoteAccessController> weak = weak_from_this();
  if (power_) {
    power_->onChange = [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->onBattery_ = self->power_->onBattery();
      self->powerUpdate();
      self->sendOutsideStatus();
      self->changed();
    };
  }
  RemoteAccessServer::Callbacks callbacks;
  callbacks.onOutsideCheck = [weak](OutsideProbe probe, const std::string& placeID,
                                    std::uint16_t ms) {
    if (auto self = weak.lock()) self->phoneChecked(probe, placeID, ms);
  };
  // A phone asking for a punch test always hears back, even once the controller is gone.
  callbacks.onPunchOffer = [weak](const PunchOffer& offer, const Bytes& deviceKey,
                                  std::function<void(PunchAnswer)> reply) {
    if (auto self = weak.lock()) {
      self->punchOffered(offer, deviceKey, std::move(reply));
    } else {
      reply(PunchAnswer{offer.testID, {}, MappingKind::unknown});
    }
  };
  callbacks.onPunchReport = [weak](const PunchReport& report) {
    auto self = weak.lock();
    if (self && self->services_.punch) self->services_.punch->phoneReported(report);
  };
  callbacks.onRemoteListenerRecovered = [weak] {
    auto self = weak.lock();
    if (!self || !self->isEnabled_) return;
    self->failures_ = 0;
    self->refresh();
  };
  server_->setRemoteAccessCallbacks(std::move(callbacks));
  if (services_.punch) {
    services_.punch->onResult = [weak](PunchCheck check) {
      auto self = weak.lock();
      if (!self) return;
      self->punchCheck_ = std::move(check);
      self->changed();
    };
  }
  // The helper state is published as ours: the pairing link tells the phone a QR room waits.
  pathFinder_->onChange = [weak](const PathFinder::State&) {
    if (auto self = weak.lock()) self->changed();
  };
}

void RemoteAccessController::punchOffered(const PunchOffer& offer, const Bytes& deviceKey,
                                          std::function<void(PunchAnswer)> reply) {
  if (isEnabled_ && services_.punch) {
    services_.punch->handle(offer, deviceKey, std::move(reply));
    return;
  }
  if (services_.punch) {
    services_.punch->declined(isEnabled_ ? "no punch test here" : "outside access off");
  } else {
    log_.notice("punch offer declined ({})",
                isEnabled_ ? "no punch test here" : "outside access off");
  }
  reply(PunchAnswer{offer.testID, {}, MappingKind::unknown});
}

// --- the switch ---

void RemoteAccessController::setEnabled(bool on) {
  if (on == isEnabled_) return;
  if (!on) {
    isEnabled_ = false;
    services_.settings->set(kEnabledKey, false);
    userTurnedOff_ = true;
    stopWatching();
    switchedOn();
    return;
  }
  // The question is on screen already: its answer decides.
  if (confirming_) return;
  if (!services_.confirmOpening) {
    log_.notice("access from outside cannot be switched on here: nobody to ask");
    return;
  }
  confirming_ = true;
  const std::weak_ptr<RemoteAccessController> weak = weak_from_this();
  services_.confirmOpening([weak](bool approved) {
    auto self = weak.lock();
    if (!self) return;
    self->confirming_ = false;
    // A phone that paired from outside may have switched the feature on while the user read.
    if (!approved || self->isEnabled_) return;
    self->turnOn();
  });
}

bool RemoteAccessController::pairedFromOutside() {
  if (isEnabled_) return false;
  turnOn();
  log_.notice("turned on: a phone paired from outside");
  return true;
}

void RemoteAccessController::turnOn() {
  isEnabled_ = true;
  services_.settings->set(kEnabledKey, true);
  userTurnedOff_ = false;
  approveNextRouter_ = true;
  startWatching();
  switchedOn();
}

// What follows either turn of the switch; the pass closes everything once the feature is off.
void RemoteAccessController::switchedOn() {
  powerUpdate();
  sendOutsideStatus();
  changed();
  refresh();
}

void RemoteAccessController::allowThisRouter() {
  if (!refusedRouter_) return;
  const RefusedRouter router = *std::exchange(refusedRouter_, std::nullopt);
  places_.approve(router.key, router.gateway);
  refresh();
}

// Nothing on this platform refuses a program the local network, so there is no setting to show.

// The timer and the path watch run while the feature is on.
void RemoteAccessController::startWatching() {
  if (timer_) return;
  const std::weak_ptr<RemoteAccessController> weak = weak_from_this();
  timer_ = RepeatingTimer::start(services_.mainQueue, kRefreshEvery, kRefreshEvery, [weak] {
    if (auto self = weak.lock()) self->refresh();
  });
  if (!services_.watchPath) return;
  pathMonitor_ =
      services_.watchPath([weak, queue = services_.mainQueue](const net::NetworkPath& path) {
        // Only the path is read before the hop: the controller is touched on its own turn.
        queue->async([weak, shape = shape(path)] {
          if (auto self = weak.lock()) self->pathChanged(shape);
        });
      });
}

void RemoteAccessController::stopWatching() {
  if (timer_) timer_->cancel();
  timer_.reset();
  pathMonitor_.reset();
  if (pathDebounce_) pathDebounce_->cancel();
  pathDebounce_.reset();
  lastPath_.clear();
}

std::string RemoteAccessController::shape(const net::NetworkPath& path) {
  std::string text(net::NetworkPath::text(path.status));
  text += " [";
  for (std::size_t index = 0; index < path.interfaces.size(); ++index) {
    if (index != 0) text += ",";
    text += path.interfaces[index].name;
    text += "/";
    text += net::NetworkPath::text(path.interfaces[index].type);
  }
  text += "] [";
  for (std::size_t index = 0; index < path.gateways.size(); ++index) {
    if (index != 0) text += ",";
    text += path.gateways[index];
  }
  return text + "]";
}

void RemoteAccessController::pathChanged(const std::string& shape) {
  const auto route = services_.route();
  std::string signature = shape + " ";
  signature += route ? route->gateway + " " + route->interface + " " + route->address : "-";
  if (signature == lastPath_) return;
  lastPath_ = std::move(signature);
  dropClient();
  const bool sameWay = route == clientRoute_;
  log_.notice("network changed ({}, {})", sameWay ? "same way" : "new way to the router",
              route ? route->interface : std::string("none"));
  if (sameWay) {
    pathFinder_->networkChanged();
  } else {
    failures_ = 0;
    if (route && services_.mapping) services_.mapping->clearLastMappedAt();
    leftNetwork();
  }
  refreshSoon(&RemoteAccessController::pathDebounce_, kPathSettles);
}

// Runs a pass after `delay`, in place of the one `slot` holds; the slot holds it until it runs.
void RemoteAccessController::refreshSoon(WorkItemRef RemoteAccessController::*slot,
                                         Duration delay) {
  if (this->*slot) (this->*slot)->cancel();
  const std::weak_ptr<RemoteAccessController> weak = weak_from_this();
  this->*slot = services_.mainQueue->asyncAfter(delay, [weak, slot] {
    auto self = weak.lock();
    if (!self) return;
    (self.get()->*slot).reset();
    self->refresh();
  });
}

void RemoteAccessController::scheduleRetry() {
  // After the last retry only the timer, a network change or another trigger runs a pass.
  if (failures_ < 0 || static_cast<std::size_t>(failures_) >= kRetries.size()) return;
  const Duration delay = kRetries[static_cast<std::size_t>(failures_)];
  ++failures_;
  refreshSoon(&RemoteAccessController::retryWork_, delay);
}

// --- entry points ---

void RemoteAccessController::pairingChanged(const std::vector<PairedDevice>& devices,
                                            bool storeProblem) {
  const std::size_t previousCount = devices_.size();
  const bool previousProblem = storeProblem_;
  const bool previouslyKnown = std::exchange(pairingKnown_, true);
  devices_ = devices;
  storeProblem_ = storeProblem;
  const bool canEnable = !storeProblem_ && !devices_.empty();
  if (canEnable != canEnable_) {
    canEnable_ = canEnable;
    changed();
  }
  syncRooms();
  // A swap of one phone for another keeps the count: the path finder follows it above.
  if (previouslyKnown && previousCount == devices_.size() && previousProblem == storeProblem_ &&
      !remoteStatusIs<Status::Off>(status_)) {
    return;
  }
  refresh();
}

void RemoteAccessController::menuOpened() {
  if (!isEnabled_) return;
  if (remoteStatusIs<Status::Problem>(status_) ||
      remoteStatusIs<Status::NeedsLocalNetwork>(status_)) {
    refresh();
  }
}

void RemoteAccessController::phoneConnectedLocally(const std::string& address) {
  if (!isEnabled_) return;
  const auto route = services_.route();
  if (!route) return;
  if (!LocalSource::onRouterNetwork(address, route->interface,
                                    services_.subnets(route->interface))) {
    return;
  }
  log_.notice("phone on the router's network: setting up again");
  if (clientRoute_ != route) dropClient();
  failures_ = 0;
  refresh();
}

void RemoteAccessController::willSleep() {
  log_.notice("going to sleep: not reachable from outside until awake");
  asleep_ = true;
  pathFinder_->sleep();
}

void RemoteAccessController::didWake() {
  log_.notice("woke up: setting up again");
  asleep_ = false;
  pathFinder_->wake();
  dropClient();
  failures_ = 0;
  leftNetwork();
  refresh();
}

void RemoteAccessController::closeBeforeQuitting() {
  if (services_.mapping) services_.mapping->closeBeforeQuitting();
}

// --- one pass at a time ---

void RemoteAccessController::refresh() {
  if (running_) {
    runAgain_ = true;
    return;
  }
  running_ = true;
  runPasses().detach();
}

Async<> RemoteAccessController::runPasses() {
  co_await nextTurn();
  do {
    co_await pass();
    syncRooms();
    powerUpdate();
    sendOutsideStatus();
  } while (std::exchange(runAgain_, false));
  running_ = false;
}

// One attempt to make this computer reachable from outside on the network it is on now. The
// policy chooses each step from what the pass has learnt; the pass carries it out. It ends in a
// status; every failure also plans a retry.
Async<> RemoteAccessController::pass() {
  const bool approve = std::exchange(approveNextRouter_, false);
  const OutsideSetupPolicy policy(texts());
  OutsideSetupPolicy::Learnt learnt;
  learnt.enabled = isEnabled_;
  learnt.pairingKnown = pairingKnown_;
  learnt.hasPhone = !devices_.empty() && !storeProblem_;
  std::optional<PrimaryRoute> route;
  if (learnt.enabled && learnt.pairingKnown && learnt.hasPhone) route = services_.route();
  learnt.hasRoute = route.has_value();
  std::optional<std::string> udn;
  std::optional<std::string> key;
  std::optional<std::string> routerID;
  std::optional<StoredPlace> place;
  std::optional<WayIn> way;
  for (;;) {
    learnt.status = status_;
    learnt.failures = failures_;
    learnt.routerOnRoute = client_ && clientRoute_ == route;
    if (route) learnt.lease = lease();
    const auto step = policy.next(learnt, services_.clock->now());
    if (step.keepsAllowance) approveNextRouter_ = approveNextRouter_ || approve;
    if (step.leavesPlace) placeNow_.reset();
    if (step.dropsRouter) dropClient();
    using Kind = OutsideSetupPolicy::Step::Kind;
    switch (step.kind) {
      case Kind::close: {
        here_.clear();
        offerRouter_.reset();
        const bool endQRDoor =
            step.status.is<Status::Off>() && std::exchange(userTurnedOff_, false);
        co_await close(true, endQRDoor);
        assign(step.status);
        co_return;
      }
      case Kind::waitForPairing: assign(step.status); co_return;
      case Kind::showWorking: assign(step.status); break;
      case Kind::search: {
        dropClient();
        if (clientRoute_ != route && services_.mapping) services_.mapping->clearLastMappedAt();
        clientRoute_ = route;
        const UPnPClient::Discovery discovery = co_await discover(*route);
        learnt.search = discovery.result;
        learnt.blockedBefore =
            std::exchange(blockedOnce_, discovery.result == UPnPClient::Discovery::Result::blocked);
        if (discovery.result == UPnPClient::Discovery::Result::found) {
          client_ = discovery.client;
          if (client_ && discovery.location) {
            places_.saveLocation(*discovery.location, client_->gateway().udn);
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
        if (approve) places_.approve(*routerID, key);
        place = places_.locatePlace(udn, key, placeNow_);
        offerRouter_ = offerFor(place, *routerID);
        learnt.located = true;
        if (place) {
          learnt.place = place->name;
          placeNow_ = place->id;
        }
        learnt.canMap = client_ && services_.mapping;
        break;
      case Kind::refuse:
        refusedRouter_ = RefusedRouter{*routerID, key};
        here_.clear();
        co_await close(false, false);
        assign(step.status);
        publish();
        co_return;
      case Kind::lookUp:
        learnt.lookup = co_await services_.mapping->lookUp(*client_, *route);
        logRouterFailure(*learnt.lookup);
        if (const auto* lookup = std::get_if<PortMapper::Lookup>(&*learnt.lookup)) {
          way = lookup->way;
        }
        break;
      case Kind::open:
        learnt.opened = co_await services_.mapping->open(*way, listener());
        logRouterFailure(*learnt.opened);
        break;
      case Kind::show: assign(step.status); co_return;
      case Kind::fail:
        renewingNow(false);
        assign(step.status);
        scheduleRetry();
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
        renewingNow(true);
        scheduleRetry();
        co_return;
      case Kind::pathFinder:
        here_ = place->id;
        co_await close(false, false);
        assign(step.status);
        renewingNow(false);
        lastReachableAt_ = services_.clock->now();
        publish();
        if (step.retry) scheduleRetry();
        co_return;
      case Kind::mapped:
        mapped(*place, *route, *way, *std::get<PortMapper::Port>(*learnt.opened));
        co_return;
    }
  }
}

// The router offered to the phone for naming: an unknown router, or the router of a place not yet
// named; never one the user declined.
std::optional<std::string> RemoteAccessController::offerFor(const std::optional<StoredPlace>& place,
                                                            const std::string& routerID) const {
  std::optional<std::string> offer;
  if (!place) {
    offer = routerID;
  } else if (place->name.empty()) {
    offer = place->udn;
  }
  const std::vector<std::string> ignored = places_.ignored();
  if (offer && std::ranges::find(ignored, *offer) != ignored.end()) offer.reset();
  return offer;
}

// How the port mapper opens the internet listener: through the server while the controller lives.
PortMapper::Listen RemoteAccessController::listener() {
  const std::weak_ptr<RemoteAccessController> weak = weak_from_this();
  return [weak](bool newPort, std::function<void(std::optional<std::uint16_t>)> done) {
    if (auto self = weak.lock()) {
      self->listen(newPort, std::move(done));
    } else {
      done(std::nullopt);
    }
  };
}

// A router's own word against the request is logged with its code; silence is not.
template <class T>
void RemoteAccessController::logRouterFailure(const PortMapper::Result<T>& answer) const {
  if (const auto* front = std::get_if<FrontRouterError>(&answer)) {
    if (front->kind != FrontRouterError::Kind::unreachable) {
      log_.notice("router in front: error {}", front->code);
    }
  } else if (const auto* own = std::get_if<UPnPError>(&answer)) {
    if (own->kind() == UPnPError::Kind::action) log_.notice("router error {}", own->code());
  }
}

// The port is open through every router of the way.
void RemoteAccessController::mapped(const StoredPlace& place, const PrimaryRoute& route,
                                    const WayIn& way, std::uint16_t port) {
  // The place may have been forgotten while the routers were asked: its mapping then stays
  // until the next pass closes it.
  const auto& stored = places_.places();
  const auto current = std::ranges::find(stored, place.id, &StoredPlace::id);
  if (current == stored.end()) return;
  const StoredPlace now = *current;
  if (way.steps.size() != routersInRow_) {
    log_.notice("port open through {} router(s) in a row", way.steps.size());
    routersInRow_ = way.steps.size();
  }
  if (listenPort_ != 0 && listenPort_ != port) log_.notice("internet port changed");
  listenPort_ = port;
  if (now.address != way.address) {
    if (!now.address.empty()) log_.notice("public address changed at this place");
    places_.setAddress(now.id, way.address);
  }
  here_ = services_.route() == route ? now.id : std::string();
  publish();
  assign(Status{Status::Active{{way.address, port}, now.name, static_cast<int>(way.steps.size())}});
  renewingNow(false);
  lastReachableAt_ = services_.clock->now();
  failures_ = 0;
  if (retryWork_) retryWork_->cancel();
  retryWork_.reset();
}

Async<UPnPClient::Discovery> RemoteAccessController::discover(PrimaryRoute route) {
  if (!services_.mapping) co_return UPnPClient::Discovery{};
  std::map<std::string, std::string> known;
  for (const auto& [router, url] : places_.knownLocations()) known.emplace(router, url.text);
  co_return co_await services_.mapping->discover(std::move(route), std::move(known));
}

Async<std::optional<std::string>> RemoteAccessController::gatewayKey(PrimaryRoute route) {
  GatewayReading reading;
  if (services_.readGateway) {
    auto read = [read = services_.readGateway, route = std::move(route)] { return read(route); };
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

RemoteAccessController::GatewayReading RemoteAccessController::readGatewayOf(
    const PrimaryRoute& route) {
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

// The server opens its internet listener and answers on the main queue; none when it may not.
void RemoteAccessController::listen(bool newPort,
                                    std::function<void(std::optional<std::uint16_t>)> done) {
  server_->startRemoteListener(newPort, std::move(done));
}

Async<> RemoteAccessController::close(bool forget, bool endQRDoor) {
  if (retryWork_) retryWork_->cancel();
  retryWork_.reset();
  if (services_.mapping) co_await services_.mapping->close();
  server_->stopRemoteListener(forget, endQRDoor);
}

// Tells the phone when the mapping starts or stops being renewed.
void RemoteAccessController::renewingNow(bool renewing) {
  if (std::exchange(renewing_, renewing) != renewing) sendOutsideStatus();
}

void RemoteAccessController::dropClient() {
  client_.reset();
  if (services_.mapping) services_.mapping->forgetFrontRouters();
}

const Texts& RemoteAccessController::texts() const {
  return services_.texts ? *services_.texts : Texts::shared();
}

void RemoteAccessController::syncRooms() {
  const bool allowed =
      isEnabled_ && !storeProblem_ && !asleep_ && placeNow_.has_value() && !devices_.empty();
  pathFinder_->update(isEnabled_, allowed, devices_, storeProblem_);
}

void RemoteAccessController::powerUpdate() {
  if (power_) power_->update(isEnabled_, keepsAwake());
}

void RemoteAccessController::sendOutsideStatus() { server_->setOutsideStatus(outsideStatus()); }

void RemoteAccessController::assign(Status status) {
  if (status == status_) return;
  status_ = std::move(status);
  log_.notice("status: {}", status_.logText());
  if (!remoteStatusIs<Status::Active>(status_) && renewing_) {
    renewing_ = false;
    sendOutsideStatus();
  }
  powerUpdate();
  sendOutsideStatus();
  changed();
}

void RemoteAccessController::leftNetwork() {
  if (placeNow_) {
    placeNow_.reset();
    syncRooms();
  }
  if (!here_.empty() || offerRouter_) {
    here_.clear();
    offerRouter_.reset();
    publish();
  }
}

// The last mapping as the pass judges it.
OutsideSetupPolicy::Lease RemoteAccessController::lease() const {
  OutsideSetupPolicy::Lease lease;
  if (!services_.mapping) return lease;
  const auto mapped = services_.mapping->mapped();
  lease.throughRouters = mapped && !mapped->steps.empty();
  if (!lease.throughRouters) return lease;
  lease.sameRoute = clientRoute_ == services_.route();
  lease.sameRouter =
      !client_ || client_->gateway().udn == mapped->steps.front().router.gateway().udn;
  lease.mappedAt = services_.mapping->lastMappedAt();
  return lease;
}

bool RemoteAccessController::stillReachable() const {
  return OutsideSetupPolicy::stillServes(lease(), services_.clock->now());
}

bool RemoteAccessController::keepsAwake() const {
  if (remoteStatusIs<Status::Active>(status_) || remoteStatusIs<Status::PathFinder>(status_)) {
    return true;
  }
  if (remoteStatusIs<Status::Problem>(status_) || remoteStatusIs<Status::Working>(status_)) {
    return lastReachableAt_.has_value() &&
           services_.clock->now() - *lastReachableAt_ < kRemoteAwakeAfterReachable;
  }
  return false;
}

// --- what the phone is told ---

OutsideStatus RemoteAccessController::outsideStatus() const {
  OutsideStatus status = status_.told();
  status.onBattery = onBattery_;
  status.keptAwake = power_ && power_->assertion() != 0;
  status.renewing = renewing_;
  if (renewing_ && services_.mapping) {
    if (const auto mappedAt = services_.mapping->lastMappedAt()) {
      const auto seconds =
          std::chrono::duration_cast<std::chrono::seconds>(services_.clock->now() - *mappedAt)
              .count();
      status.secondsSinceMapped = static_cast<std::uint32_t>(
          std::clamp<std::int64_t>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
    }
  }
  return status;
}

void RemoteAccessController::phoneChecked(OutsideProbe probe, const std::string& placeID,
                                          std::uint16_t ms) {
  std::string place;
  const auto& stored = places_.places();
  const auto found = std::find_if(stored.begin(), stored.end(),
                                  [&](const StoredPlace& each) { return each.id == placeID; });
  if (found != stored.end()) place = found->name;
  log_.notice("phone test from outside: {} ({} ms)", remoteProbeName(probe), ms);
  phoneCheck_ = PhoneCheck{probe, std::move(place), services_.clock->now()};
  changed();
}

// --- places ---

void RemoteAccessController::publish() {
  PlaceList list;
  list.port = listenPort_ != 0 ? listenPort_ : server_->reservedWanPort();
  for (const auto& place : places_.places()) {
    list.places.push_back({place.id, place.name, place.address});
  }
  list.here = here_;
  if (offerRouter_) {
    list.offer = RememberedPlaces::routerKey(*offerRouter_);
    list.offerKnown = std::ranges::any_of(
        places_.places(), [&](const StoredPlace& place) { return place.udn == *offerRouter_; });
  }
  list.pathFinder = isEnabled_;
  server_->setPlaces(std::move(list), clientRoute_ ? clientRoute_->interface : std::string());
}

// Why the phone's answer cannot be about the router on offer now; none when it can.
std::optional<std::string> RemoteAccessController::placeAnswerRefusal(
    const std::string& from) const {
  if (!isEnabled_ || !offerRouter_) return "nothing offered";
  const auto route = services_.route();
  if (!clientRoute_ || !route || *route != *clientRoute_) return "network changed";
  if (!LocalSource::onRouterNetwork(from, clientRoute_->interface,
                                    services_.subnets(clientRoute_->interface))) {
    return "phone not on this network";
  }
  if (client_ && client_->gateway().udn != *offerRouter_) return "another router now";
  return std::nullopt;
}

void RemoteAccessController::placeAnswer(const ClientMessage& message, const std::string& from) {
  if (auto refusal = placeAnswerRefusal(from)) {
    log_.notice("place answer ignored: {}", *refusal);
    return;
  }
  const auto* registered = std::get_if<client::RegisterPlace>(&message);
  const auto* ignored = std::get_if<client::IgnorePlace>(&message);
  if (!registered && !ignored) return;
  const std::string& router = registered ? registered->router : ignored->router;
  if (router != RememberedPlaces::routerKey(*offerRouter_)) {
    log_.notice("place answer ignored: old offer");
    return;
  }
  if (ignored) {
    ignoreOffer();
  } else {
    registerOffer(registered->name);
  }
}

void RemoteAccessController::ignoreOffer() {
  places_.ignore({*offerRouter_});
  offerRouter_.reset();
  publish();
}

void RemoteAccessController::registerOffer(const std::string& name) {
  const auto cleaned = PlaceName::clean(name);
  if (!cleaned) {
    log_.notice("place answer ignored: no name");
    return;
  }
  places_.registerPlace(*offerRouter_, *cleaned);
  log_.notice("place registered");
  offerRouter_.reset();
  publish();
  failures_ = 0;
  refresh();
}

void RemoteAccessController::forgetPlace(const std::string& placeID) {
  const auto place = places_.forget(placeID);
  if (!place) {
    log_.notice("place answer ignored: unknown place");
    return;
  }
  if (offerRouter_ == place->udn) offerRouter_.reset();
  log_.notice("place forgotten");
  const bool wasCurrent =
      here_ == placeID || placeNow_ == placeID || (client_ && client_->gateway().udn == place->udn);
  if (here_ == placeID) here_.clear();
  if (placeNow_ == placeID) {
    placeNow_.reset();
    syncRooms();
  }
  if (!isEnabled_) return;
  publish();
  if (wasCurrent) refresh();
}

void RemoteAccessController::changed() {
  if (onChange) onChange();
}

}  // namespace orva
