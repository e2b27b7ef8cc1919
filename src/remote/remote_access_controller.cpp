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
#include "remote/router_policy.h"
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

const char* remoteWhyText(PathFinder::Why why) {
  switch (why) {
    case PathFinder::Why::noUPnP: return "no UPnP";
    case PathFinder::Why::refused: return "router refused";
    case PathFinder::Why::twoRouters: return "router in front silent";
    case PathFinder::Why::tooDeep: return "too many routers";
    case PathFinder::Why::carrierNAT: return "provider's shared address";
  }
  return "unknown";
}

std::string remoteWithCode(std::string text, std::uint16_t code) {
  if (code != 0) text += " [" + std::to_string(code) + "]";
  return text;
}

// The router's failure in a look-up's or a mapping's answer, when the answer is one.
template <class T>
std::optional<std::variant<UPnPError, FrontRouterError>> remoteRouterFailure(
    const PortMapper::Result<T>& answer) {
  if (const auto* error = std::get_if<UPnPError>(&answer)) return *error;
  if (const auto* error = std::get_if<FrontRouterError>(&answer)) return *error;
  return std::nullopt;
}

constexpr const char* kRemotePortNotOpened = "공유기 포트를 열지 못했습니다. 다시 시도합니다.";

template <class Case>
bool remoteStatusIs(const RemoteAccessController::Status& status) {
  return std::holds_alternative<Case>(status.value);
}

}  // namespace

// --- the status ---

std::string RemoteAccessController::Status::logText() const {
  struct Texts {
    std::string operator()(const Active& active) const {
      if (active.routers < 2) return "active";
      return "active (" + std::to_string(active.routers) + " routers in a row)";
    }
    std::string operator()(const PathFinder& finder) const {
      return remoteWithCode(std::string("pathFinder (") + remoteWhyText(finder.why) + ")",
                            finder.code);
    }
    std::string operator()(const Problem& problem) const {
      return remoteWithCode("problem: " + problem.text, problem.code);
    }
    std::string operator()(const Off&) const { return "off"; }
    std::string operator()(const Working&) const { return "working"; }
    std::string operator()(const NeedsDevice&) const { return "needsDevice"; }
    std::string operator()(const OtherRouter&) const { return "otherRouter"; }
    std::string operator()(const NeedsLocalNetwork&) const { return "needsLocalNetwork"; }
  };
  return std::visit(Texts{}, value);
}

std::uint16_t RemoteAccessController::Status::clampCode(std::int64_t code) {
  return static_cast<std::uint16_t>(
      std::clamp<std::int64_t>(code, 0, std::numeric_limits<std::uint16_t>::max()));
}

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

// One attempt to make this computer reachable from outside on the network it is on now. It ends
// in a status; every failure also plans a retry.
Async<> RemoteAccessController::pass() {
  const bool approve = std::exchange(approveNextRouter_, false);
  if (!isEnabled_) {
    here_.clear();
    placeNow_.reset();
    offerRouter_.reset();
    const bool endQRDoor = std::exchange(userTurnedOff_, false);
    co_await close(true, endQRDoor);
    assign(Status{Status::Off{}});
    co_return;
  }
  if (!pairingKnown_) {
    approveNextRouter_ = approve;
    if (remoteStatusIs<Status::Off>(status_)) assign(Status{Status::Working{}});
    co_return;
  }
  if (devices_.empty() || storeProblem_) {
    here_.clear();
    placeNow_.reset();
    offerRouter_.reset();
    co_await close(true, false);
    assign(Status{Status::NeedsDevice{}});
    co_return;
  }
  const auto route = services_.route();
  if (!route) {
    placeNow_.reset();
    hiccup(problem("네트워크에 연결되어 있지 않습니다.", OutsideState::noNetwork));
    co_return;
  }
  if (remoteStatusIs<Status::Off>(status_) || remoteStatusIs<Status::NeedsDevice>(status_)) {
    assign(Status{Status::Working{}});
  }

  if (!client_ || clientRoute_ != route) {
    dropClient();
    if (clientRoute_ != route && services_.mapping) services_.mapping->clearLastMappedAt();
    clientRoute_ = route;
    const UPnPClient::Discovery discovery = co_await discover(*route);
    switch (discovery.result) {
      case UPnPClient::Discovery::Result::blocked:
        // The allowance waits for a pass that may ask the router; one the user gave during the
        // search stays too.
        approveNextRouter_ = approveNextRouter_ || approve;
        if (blockedOnce_) {
          placeNow_.reset();
          assign(Status{Status::NeedsLocalNetwork{}});
        } else {
          blockedOnce_ = true;
          trouble(Status{Status::Working{}});
        }
        co_return;
      case UPnPClient::Discovery::Result::notFound: blockedOnce_ = false; break;
      case UPnPClient::Discovery::Result::found:
        blockedOnce_ = false;
        client_ = discovery.client;
        if (client_ && discovery.location) {
          places_.saveLocation(*discovery.location, client_->gateway().udn);
        }
        break;
    }
  }

  std::optional<std::string> udn;
  if (client_ && !client_->gateway().udn.empty()) udn = client_->gateway().udn;
  const std::optional<std::string> key = co_await gatewayKey(*route);
  const std::optional<std::string> routerID = udn ? udn : key;
  if (!routerID) {
    placeNow_.reset();
    trouble(problem("공유기를 찾지 못했습니다. 다시 시도합니다.",
                    failures_ < 2 ? OutsideState::settingUp : OutsideState::noUPnP));
    co_return;
  }
  if (approve) places_.approve(*routerID, key);
  const std::optional<StoredPlace> place = places_.locatePlace(udn, key, placeNow_);
  offerRouter_ = offerFor(place, *routerID);
  if (!place) {
    refusedRouter_ = RefusedRouter{*routerID, key};
    here_.clear();
    placeNow_.reset();
    co_await close(false, false);
    assign(Status{Status::OtherRouter{}});
    publish();
    co_return;
  }
  placeNow_ = place->id;
  co_await setUpAt(*place, *route);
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

// At a remembered place: the way in through the routers, then the port along it.
Async<> RemoteAccessController::setUpAt(StoredPlace place, PrimaryRoute route) {
  if (!client_ || !services_.mapping) {
    co_await fallBack(std::move(place), PathFinder::Why::noUPnP, 0);
    co_return;
  }
  const auto looked = co_await services_.mapping->lookUp(*client_, route);
  if (auto failure = remoteRouterFailure(looked)) {
    co_await routerFailed(std::move(*failure), std::move(place));
    co_return;
  }
  const auto& lookup = std::get<PortMapper::Lookup>(looked);
  switch (lookup.kind) {
    case PortMapper::Lookup::Kind::twoRouters:
      co_await fallBack(std::move(place), PathFinder::Why::twoRouters, 0);
      co_return;
    case PortMapper::Lookup::Kind::tooDeep:
      co_await fallBack(std::move(place), PathFinder::Why::tooDeep, 0);
      co_return;
    case PortMapper::Lookup::Kind::carrierNAT:
      co_await fallBack(std::move(place), PathFinder::Why::carrierNAT, 0);
      co_return;
    case PortMapper::Lookup::Kind::notOnline:
      trouble(problem("공유기가 아직 인터넷에 연결되어 있지 않습니다.", OutsideState::noNetwork));
      co_return;
    case PortMapper::Lookup::Kind::way: break;
  }
  if (!lookup.way) {
    trouble(problem(kRemotePortNotOpened, OutsideState::routerBusy));
    co_return;
  }
  const WayIn way = *lookup.way;
  const std::weak_ptr<RemoteAccessController> weak = weak_from_this();
  PortMapper::Listen listen = [weak](bool newPort,
                                     std::function<void(std::optional<std::uint16_t>)> done) {
    if (auto self = weak.lock()) {
      self->listen(newPort, std::move(done));
    } else {
      done(std::nullopt);
    }
  };
  const auto opened = co_await services_.mapping->open(way, std::move(listen));
  if (auto failure = remoteRouterFailure(opened)) {
    co_await routerFailed(std::move(*failure), std::move(place));
    co_return;
  }
  const auto port = std::get<PortMapper::Port>(opened);
  if (!port) {
    trouble(problem(kRemotePortNotOpened, OutsideState::routerBusy));
    co_return;
  }
  mapped(place, route, way, *port);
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

Async<> RemoteAccessController::routerFailed(RouterFailure failure, StoredPlace place) {
  if (const auto* front = std::get_if<FrontRouterError>(&failure)) {
    if (front->kind == FrontRouterError::Kind::unreachable) {
      trouble(problem("인터넷 선이 들어오는 공유기와 통신하지 못했습니다. 다시 시도합니다.",
                      OutsideState::routerBusy));
      co_return;
    }
    log_.notice("router in front: error {}", front->code);
    if (RouterPolicy::verdict(front->code) == RouterPolicy::Verdict::refusal) {
      co_await fallBack(std::move(place), PathFinder::Why::refused, front->code);
      co_return;
    }
    trouble(codedProblem(
        "인터넷 선이 들어오는 공유기가 요청을 거절했습니다. (코드 %lld) 다시 시도합니다.",
        front->code));
    co_return;
  }
  const auto& own = std::get<UPnPError>(failure);
  if (own.kind() == UPnPError::Kind::action) {
    log_.notice("router error {}", own.code());
    if (RouterPolicy::verdict(own.code()) == RouterPolicy::Verdict::refusal) {
      co_await fallBack(std::move(place), PathFinder::Why::refused, own.code());
      co_return;
    }
    trouble(codedProblem("공유기가 요청을 거절했습니다. (코드 %lld) 다시 시도합니다.", own.code()));
    co_return;
  }
  dropClient();
  trouble(problem("공유기와 통신하지 못했습니다. 다시 시도합니다.", OutsideState::routerBusy));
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

void RemoteAccessController::hiccup(Status status) {
  renewingNow(false);
  assign(std::move(status));
  scheduleRetry();
}

// While the last mapping still serves, a failure keeps the status: the phone hears the mapping
// is being renewed.
void RemoteAccessController::trouble(Status status) {
  if (!stillReachable()) {
    hiccup(std::move(status));
    return;
  }
  log_.notice("router trouble while the mapping holds ({}): trying again", status.logText());
  renewingNow(true);
  scheduleRetry();
}

Async<> RemoteAccessController::fallBack(StoredPlace place, PathFinder::Why why,
                                         std::int64_t code) {
  if (stillReachable()) {
    log_.notice(
        "router will not open the port while the mapping holds ({}): serving until it "
        "runs out",
        remoteWhyText(why));
    renewingNow(true);
    scheduleRetry();
    co_return;
  }
  here_ = place.id;
  co_await close(false, false);
  assign(Status{Status::PathFinder{place.name, why, Status::clampCode(code)}});
  renewingNow(false);
  lastReachableAt_ = services_.clock->now();
  publish();
  // A refusal, too many routers or a shared address stay so until the network changes.
  if (why == PathFinder::Why::noUPnP || why == PathFinder::Why::twoRouters) scheduleRetry();
}

RemoteAccessController::Status RemoteAccessController::problem(std::string_view text,
                                                               OutsideState state) const {
  return Status{Status::Problem{texts().lookup(text), state, 0}};
}

// The text carries the code as the router sent it; the status carries it held to 16 bits.
RemoteAccessController::Status RemoteAccessController::codedProblem(std::string_view format,
                                                                    std::int64_t code) const {
  return Status{Status::Problem{texts().format(format, {code}), OutsideState::routerBusy,
                                Status::clampCode(code)}};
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

bool RemoteAccessController::stillReachable() const {
  if (!services_.mapping) return false;
  const auto mapped = services_.mapping->mapped();
  if (!mapped || mapped->steps.empty()) return false;
  if (clientRoute_ != services_.route()) return false;
  if (client_ && client_->gateway().udn != mapped->steps.front().router.gateway().udn) {
    return false;
  }
  // A date: a night asleep counts, so a lease that ran out in the sleep is not taken as alive.
  const auto mappedAt = services_.mapping->lastMappedAt();
  return mappedAt && services_.clock->now() < *mappedAt + kMappingServes;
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
  // The state, the router's code and the place's name for each status.
  struct Condensed {
    OutsideStatus operator()(const Status::Active& active) const {
      return make(OutsideState::ready, 0, active.place);
    }
    OutsideStatus operator()(const Status::PathFinder& finder) const {
      return make(OutsideState::pathFinder, finder.code, finder.place);
    }
    OutsideStatus operator()(const Status::Problem& problem) const {
      return make(problem.state, problem.code);
    }
    OutsideStatus operator()(const Status::Off&) const { return make(OutsideState::off); }
    OutsideStatus operator()(const Status::Working&) const { return make(OutsideState::settingUp); }
    OutsideStatus operator()(const Status::NeedsDevice&) const { return make(OutsideState::off); }
    OutsideStatus operator()(const Status::OtherRouter&) const {
      return make(OutsideState::otherNetwork);
    }
    OutsideStatus operator()(const Status::NeedsLocalNetwork&) const {
      return make(OutsideState::needsLocalNetwork);
    }
    static OutsideStatus make(OutsideState state, std::uint16_t code = 0, std::string place = {}) {
      OutsideStatus status;
      status.state = state;
      status.routerCode = code;
      status.place = std::move(place);
      return status;
    }
  };
  OutsideStatus status = std::visit(Condensed{}, status_.value);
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
