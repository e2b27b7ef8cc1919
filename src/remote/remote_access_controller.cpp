#include "remote/remote_access_controller.h"

namespace orva {

namespace {

const char* probeName(OutsideProbe probe) {
  switch (probe) {
    case OutsideProbe::reached: return "reached";
    case OutsideProbe::noAnswer: return "noAnswer";
    case OutsideProbe::wrongAnswer: return "wrongAnswer";
    case OutsideProbe::noCellular: return "noCellular";
  }
  return "unknown";
}

}  // namespace

std::shared_ptr<RemoteAccessController> RemoteAccessController::make(
    std::shared_ptr<RemoteAccessServer> server, std::shared_ptr<Clock> clock,
    PathFinder::Services finder) {
  auto controller = std::shared_ptr<RemoteAccessController>(
      new RemoteAccessController(std::move(server), std::move(clock), std::move(finder)));
  controller->installCallbacks();
  controller->server_->setOutsideStatus(controller->outsideStatus());
  return controller;
}

RemoteAccessController::RemoteAccessController(std::shared_ptr<RemoteAccessServer> server,
                                               std::shared_ptr<Clock> clock,
                                               PathFinder::Services finder)
    : server_(std::move(server)),
      clock_(std::move(clock)),
      pathFinder_(PathFinder::make(server_, std::move(finder))) {}

void RemoteAccessController::installCallbacks() {
  const std::weak_ptr<RemoteAccessController> weak = weak_from_this();
  RemoteAccessServer::Callbacks callbacks;
  callbacks.onOutsideCheck = [weak](OutsideProbe probe, const std::string& placeID,
                                    std::uint16_t ms) {
    if (auto self = weak.lock()) self->phoneChecked(probe, placeID, ms);
  };
  // A phone asking for a punch test always hears back, even once the controller is gone.
  callbacks.onPunchOffer = [weak](const PunchOffer& offer, const Bytes& /*deviceKey*/,
                                  std::function<void(PunchAnswer)> reply) {
    if (auto self = weak.lock()) self->log_.notice("punch offer declined (outside access off)");
    reply(PunchAnswer{offer.testID, {}, MappingKind::unknown});
  };
  callbacks.onPunchReport = [weak](const PunchReport&) {
    if (auto self = weak.lock()) self->log_.notice("punch report ignored: no test running");
  };
  callbacks.onRemoteListenerRecovered = [] {};  // the listener only opens once access is on
  server_->setRemoteAccessCallbacks(std::move(callbacks));
  // The helper state is published as ours: the pairing link tells the phone a QR room waits.
  pathFinder_->onChange = [weak](const PathFinder::State&) {
    if (auto self = weak.lock()) self->changed();
  };
}

// --- entry points ---

// Access from outside cannot be switched on in this build, paired phones or not: the panel must
// not offer a switch that does nothing.
void RemoteAccessController::pairingChanged(const std::vector<PairedDevice>& devices,
                                            bool storeProblem) {
  // The status is always "off", which refreshes on every report.
  refresh(devices, storeProblem);
}

void RemoteAccessController::setEnabled(bool on) {
  if (on) log_.notice("access from outside cannot be switched on in this build");
}

// Only a set-up pass refuses a router, and this build runs none.
void RemoteAccessController::allowThisRouter() {}

// Nothing on this platform refuses a program the local network, so there is no setting to show.
void RemoteAccessController::openLocalNetworkSettings() {
  log_.notice("no local-network setting to open: mDNS answers through avahi-daemon");
}

void RemoteAccessController::menuOpened() {}

bool RemoteAccessController::pairedFromOutside() { return false; }

void RemoteAccessController::phoneConnectedLocally(const std::string& /*address*/) {}

void RemoteAccessController::placeAnswer(const ClientMessage& /*message*/,
                                         const std::string& /*from*/) {
  log_.notice("place answer ignored: nothing offered");
}

void RemoteAccessController::forgetPlace(const std::string& /*placeID*/) {
  log_.notice("place answer ignored: unknown place");
}

// --- the switched-off pass ---

// With the feature off a pass closes everything: the listener, the punch door, the places, and the
// sessions that came in from outside.
void RemoteAccessController::refresh(const std::vector<PairedDevice>& devices, bool storeProblem) {
  server_->stopRemoteListener(true, false);
  pathFinder_->update(isEnabled_, false, devices, storeProblem);
  server_->setOutsideStatus(outsideStatus());
}

OutsideStatus RemoteAccessController::outsideStatus() const {
  OutsideStatus status;
  status.state = OutsideState::off;
  status.onBattery = onBattery();
  return status;
}

void RemoteAccessController::phoneChecked(OutsideProbe probe, const std::string& /*placeID*/,
                                          std::uint16_t ms) {
  log_.notice("phone test from outside: {} ({} ms)", probeName(probe), ms);
  // No place is remembered, so the tested place has no name here.
  phoneCheck_ = PhoneCheck{probe, "", clock_->now()};
  changed();
}

void RemoteAccessController::changed() {
  if (onChange) onChange();
}

}  // namespace orva
