#include "remote/remote_access_controller.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "platform/check.h"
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
      places_(RememberedPlaces::Storage::of(services_.settings)) {
  if (services_.power) power_.emplace(services_.power);
  isEnabled_ = services_.settings->boolean(kEnabledKey).value_or(false);
  if (power_) onBattery_ = power_->onBattery();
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
void RemoteAccessController::openLocalNetworkSettings() {}

// The timer and the path watch come with the router set-up; until then only the state of the
// watch is kept, so that it is started once and stopped once.
void RemoteAccessController::startWatching() { watching_ = true; }

void RemoteAccessController::stopWatching() { watching_ = false; }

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
  if (clientRoute_ != route) client_.reset();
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
  client_.reset();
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

// The pass's first steps: with the feature off, or before the pairing is known, or with no phone
// to let in, it closes what is open and ends. Finding and mapping the router follows them with
// the router set-up.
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
  // The router is not asked yet: the allowance waits for the pass that asks it.
  approveNextRouter_ = approve;
  if (remoteStatusIs<Status::Off>(status_) || remoteStatusIs<Status::NeedsDevice>(status_)) {
    assign(Status{Status::Working{}});
  }
}

Async<> RemoteAccessController::close(bool forget, bool endQRDoor) {
  if (services_.mapping) co_await services_.mapping->close();
  server_->stopRemoteListener(forget, endQRDoor);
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
  if (client_ && *client_ != *offerRouter_) return "another router now";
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
  const bool wasCurrent = here_ == placeID || placeNow_ == placeID || client_ == place->udn;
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
