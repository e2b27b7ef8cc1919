#include "remote/remote_access_controller.h"

#include <algorithm>
#include <utility>

#include "platform/check.h"
#include "values/local_source.h"

namespace orva {

namespace {

const char* remoteProbeName(OutsideProbe probe) {
  switch (probe) {
    case OutsideProbe::reached: return "reached";
    case OutsideProbe::noAnswer: return "noAnswer";
    case OutsideProbe::wrongAnswer: return "wrongAnswer";
    case OutsideProbe::noCellular: return "noCellular";
  }
  return "unknown";
}

}  // namespace

// --- construction ---

std::shared_ptr<RemoteAccessController> RemoteAccessController::make(Services services) {
  check(services.server && services.settings && services.mainQueue && services.clock,
        "remote access needs the server, the settings, the main queue and a clock");
  check(services.route != nullptr, "remote access needs the machine's route");
  check(services.subnets != nullptr, "remote access needs the machine's subnets");
  auto controller =
      std::shared_ptr<RemoteAccessController>(new RemoteAccessController(std::move(services)));
  controller->installCallbacks();
  controller->control_->tellPhone();
  return controller;
}

RemoteAccessController::RemoteAccessController(Services services)
    : services_(std::move(services)),
      server_(services_.server),
      pathFinder_(PathFinder::make(server_, services_.finder)),
      desk_(RememberedPlaces::Storage::of(services_.settings), *this),
      control_(RemoteAccessSwitch::make(
          {services_.mainQueue, services_.clock, services_.settings, services_.mapping,
           services_.power, services_.confirmOpening, services_.watchPath},
          *this)),
      setup_(OutsideSetup::make({server_, services_.mainQueue, services_.clock, services_.mapping,
                                 services_.readGateway, services_.route, services_.texts},
                                *control_, desk_, *this)) {}

RemoteAccessController::~RemoteAccessController() = default;

RemoteAccessController::Published RemoteAccessController::published() const {
  return Published{
      .status = status(),
      .enabled = isEnabled(),
      .canEnable = canEnable(),
      .onBattery = onBattery(),
      .phoneCheck = phoneCheck(),
      .punchCheck = punchCheck(),
      .helper = helper(),
  };
}

void RemoteAccessController::installCallbacks() {
  const std::weak_ptr<RemoteAccessController> weak = weak_from_this();
  server_->setRemoteAccessListener(weak);
  if (services_.punch) {
    services_.punch->onResult = [weak](PunchCheck check) {
      auto self = weak.lock();
      if (!self) return;
      self->punchCheck_ = std::move(check);
      self->stateChanged();
    };
  }
  // The helper state is published as ours: the pairing link tells the phone a QR room waits.
  pathFinder_->onChange = [weak](const PathFinder::State&) {
    if (auto self = weak.lock()) self->stateChanged();
  };
}

// --- the server's reports ---

void RemoteAccessController::phoneCheckedOutside(OutsideProbe probe, const std::string& placeID,
                                                 std::uint16_t ms) {
  phoneChecked(probe, placeID, ms);
}

void RemoteAccessController::phoneOfferedPunch(const PunchOffer& offer, const Bytes& deviceKey,
                                               std::function<void(PunchAnswer)> reply) {
  punchOffered(offer, deviceKey, std::move(reply));
}

void RemoteAccessController::phoneReportedPunch(const PunchReport& report) {
  punchReported(report);
}

void RemoteAccessController::phoneOnLocalNetwork(const std::string& address) {
  phoneConnectedLocally(address);
}

void RemoteAccessController::phoneAnsweredPlace(const ClientMessage& message,
                                                const std::string& from) {
  placeAnswer(message, from);
}

void RemoteAccessController::phoneForgotPlace(const std::string& placeID) { forgetPlace(placeID); }

void RemoteAccessController::punchOffered(const PunchOffer& offer, const Bytes& deviceKey,
                                          std::function<void(PunchAnswer)> reply) {
  const bool enabled = isEnabled();
  if (enabled && services_.punch) {
    services_.punch->handle(offer, deviceKey, std::move(reply));
    return;
  }
  if (services_.punch) {
    services_.punch->declined(enabled ? "no punch test here" : "outside access off");
  } else {
    log_.notice("punch offer declined ({})", enabled ? "no punch test here" : "outside access off");
  }
  reply(PunchAnswer{offer.testID, {}, MappingKind::unknown});
}

void RemoteAccessController::punchReported(const PunchReport& report) {
  if (services_.punch) services_.punch->phoneReported(report);
}

void RemoteAccessController::phoneChecked(OutsideProbe probe, const std::string& placeID,
                                          std::uint16_t ms) {
  std::string place;
  const auto& stored = desk_.places();
  const auto found = std::ranges::find(stored, placeID, &StoredPlace::id);
  if (found != stored.end()) place = found->name;
  log_.notice("phone test from outside: {} ({} ms)", remoteProbeName(probe), ms);
  phoneCheck_ = PhoneCheck{probe, std::move(place), services_.clock->now()};
  stateChanged();
}

void RemoteAccessController::remoteListenerRecovered() {
  if (isEnabled()) setUpAfresh();
}

void RemoteAccessController::phoneConnectedLocally(const std::string& address) {
  if (!isEnabled()) return;
  const auto route = services_.route();
  if (!route) return;
  if (!LocalSource::onRouterNetwork(address, route->interface,
                                    services_.subnets(route->interface))) {
    return;
  }
  log_.notice("phone on the router's network: setting up again");
  if (setup_->routerRoute() != route) setup_->dropRouter();
  setUpAfresh();
}

void RemoteAccessController::placeAnswer(const ClientMessage& message, const std::string& from) {
  desk_.answer(message, from);
}

void RemoteAccessController::forgetPlace(const std::string& placeID) { desk_.forget(placeID); }

// --- the switch ---

void RemoteAccessController::setEnabled(bool on) { control_->setEnabled(on); }

bool RemoteAccessController::pairedFromOutside() { return control_->pairedFromOutside(); }

void RemoteAccessController::allowThisRouter() {
  if (setup_->allowRefusedRouter()) refresh();
}

// Either turn of the switch is followed by a pass; it closes everything once the feature is off.
void RemoteAccessController::switched(bool on) {
  if (on) setup_->allowNextRouter();
  refresh();
}

// Nothing on this platform refuses a program the local network, so there is no setting to show.

// --- the machine and its network ---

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
    stateChanged();
  }
  syncRooms();
  // A swap of one phone for another keeps the count: the path finder follows it above.
  if (previouslyKnown && previousCount == devices_.size() && previousProblem == storeProblem_ &&
      !status().is<Status::Off>()) {
    return;
  }
  refresh();
}

void RemoteAccessController::menuOpened() {
  if (control_->triesAgainWhenLookedAt()) refresh();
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
  setup_->dropRouter();
  control_->retriesStartOver();
  desk_.leave();
  refresh();
}

void RemoteAccessController::closeBeforeQuitting() {
  if (services_.mapping) services_.mapping->closeBeforeQuitting();
}

void RemoteAccessController::pathChanged(const std::string& shape) {
  const auto route = services_.route();
  std::string signature = shape + " ";
  signature += route ? route->gateway + " " + route->interface + " " + route->address : "-";
  if (!control_->pathIsNew(std::move(signature))) return;
  setup_->dropRouter();
  const bool sameWay = route == setup_->routerRoute();
  log_.notice("network changed ({}, {})", sameWay ? "same way" : "new way to the router",
              route ? route->interface : std::string("none"));
  if (sameWay) {
    pathFinder_->networkChanged();
  } else {
    control_->retriesStartOver();
    if (route && services_.mapping) services_.mapping->clearLastMappedAt();
    desk_.leave();
  }
  control_->passWhenSettled();
}

void RemoteAccessController::passDue() { refresh(); }

// A pass after the retries start over: something changed that may make the next one succeed.
void RemoteAccessController::setUpAfresh() {
  control_->retriesStartOver();
  refresh();
}

// --- what follows a pass ---

OutsideSetup::Delegate::Pairing RemoteAccessController::pairing() const {
  return {pairingKnown_, !devices_.empty() && !storeProblem_};
}

void RemoteAccessController::passEnded() {
  syncRooms();
  control_->powerUpdate();
  control_->tellPhone();
}

void RemoteAccessController::syncRooms() {
  const bool enabled = isEnabled();
  const bool allowed =
      enabled && !storeProblem_ && !asleep_ && desk_.serving().has_value() && !devices_.empty();
  pathFinder_->update(enabled, allowed, devices_, storeProblem_);
}

// --- publishing ---

void RemoteAccessController::tellPhone(OutsideStatus status) {
  server_->setOutsideStatus(std::move(status));
}

void RemoteAccessController::stateChanged() {
  if (onChange) onChange();
}

void RemoteAccessController::publishPlaces() {
  PlaceList list = desk_.list(isEnabled());
  if (list.port == 0) list.port = server_->reservedWanPort();
  const auto& route = setup_->routerRoute();
  server_->setPlaces(std::move(list), route ? route->interface : std::string());
}

// --- the place desk ---

PlaceDesk::Network RemoteAccessController::network() const {
  return {isEnabled(), setup_->routerRoute(), services_.route(), setup_->router(),
          services_.subnets};
}

void RemoteAccessController::placesChanged() { publishPlaces(); }

void RemoteAccessController::servingChanged() { syncRooms(); }

void RemoteAccessController::setUpAgain(bool afresh) {
  if (afresh) control_->retriesStartOver();
  refresh();
}

}  // namespace orva
