/*
 * Ties the host server, local-network watch, remote access and updater together and keeps one
 * published value for the panel. make checks and completes the services, then startUp builds the
 * parts, wires their callbacks and starts them. From then on reports from the parts, operations
 * from the panel and a repeating refresh all end in publish, which tells the panel only of real
 * changes. The pairing link is derived from several of these values, so whatever changes one of
 * them calls rebuildQRLink afterwards.
 */
#include "core/host_controller.h"

#include "platform/base64.h"
#include "platform/check.h"
#include "platform/settings/settings.h"
#include "protocol/qba_security.h"
#include "protocol/unicode_text.h"

namespace orva {

namespace {

constexpr const char* kScreenFitChanged = "ORVAScreenFitChanged";

// The phone reads the record from the link's fragment as base64url without padding.
std::string base64URL(ByteView bytes) {
  // Standard base64 differs in two symbols and the padding: the bytes FB FF encode as "+/8=" and
  // leave here as "-_8".
  std::string text = Base64::encode(bytes);
  for (char& symbol : text) {
    if (symbol == '+') symbol = '-';
    if (symbol == '/') symbol = '_';
  }
  std::erase(text, '=');
  return text;
}

// Unicode's white space, not only ASCII's: an input method readily adds a full-width or no-break
// space around what was typed.
std::string_view trimmed(std::string_view text) {
  const auto characters = UnicodeText::characters(text);
  std::size_t first = 0;
  std::size_t end = characters.size();
  while (first < end && UnicodeText::isWhiteSpace(characters[first])) ++first;
  while (end > first && UnicodeText::isWhiteSpace(characters[end - 1])) --end;
  // Blank or empty input ends here; going on would index characters[end - 1] with nothing left to
  // point at.
  if (first == end) return {};
  const char* begin = characters[first].data();
  const std::string_view lastCharacter = characters[end - 1];
  // A slice of the caller's text with its inner blanks kept, so it lives no longer than that text.
  return {begin, static_cast<std::size_t>(lastCharacter.data() + lastCharacter.size() - begin)};
}

}  // namespace

HostLiveStats HostLiveStats::from(const StatsMessage& stats, std::string resolution) {
  return HostLiveStats{
      .fps = stats.fps,
      .mbps = stats.bitrateKbps / 1000.0,
      .targetMbps = stats.targetKbps / 1000.0,
      .latencyMs = stats.latencyMs,
      .encodeMs = stats.encodeMs,
      .dropped = stats.dropped,
      .resolution = std::move(resolution),
  };
}

std::shared_ptr<HostController> HostController::make(Services services) {
  check(services.mainQueue != nullptr, "the host controller needs a main queue");
  check(services.settings != nullptr, "the host controller needs the settings");
  check(services.browsers != nullptr, "the host controller needs an mDNS browser factory");
  const Environment& environment = services.environment;
  check(environment.ipv4Addresses && environment.ipv4Interfaces && environment.primaryInterface,
        "the host controller needs the machine's networks");
  check(environment.localHostName != nullptr, "the host controller needs the host name");
  check(services.loadPassword != nullptr && services.savePassword != nullptr,
        "the host controller needs a store for the password");
  check(services.loadDevices != nullptr, "the host controller needs the paired phones");
  check(services.remoteAccess != nullptr, "the host controller needs access from outside");
  if (!services.bus) services.bus = NotificationBus::make(services.mainQueue);
  // The server shares the controller's queue, settings, clock and texts; whatever the caller put
  // in these four fields is replaced.
  services.server.mainQueue = services.mainQueue;
  services.server.settings = services.settings;
  services.server.clock = services.clock;
  services.server.texts = services.texts;

  // Two steps, because startUp hands out weak_from_this, which is empty until a shared_ptr owns
  // the controller. The constructor is private, hence new instead of make_shared.
  auto controller = std::shared_ptr<HostController>(new HostController(std::move(services)));
  controller->startUp();
  return controller;
}

HostController::HostController(Services services) : services_(std::move(services)) {
  published_.status = services_.texts.get().lookup(kStartingStatus);
  if (!services_.environment.restoreScreen) {
    // Holds the fitter and not the controller, so the closure can run from the queue after the
    // controller is gone. Without a fitter it does nothing.
    services_.environment.restoreScreen = [fitter = services_.server.session.screenFitter] {
      if (fitter) fitter->revokeAtMac();
    };
  }
}

HostController::~HostController() {
  if (refreshTimer_) refreshTimer_->cancel();
  if (justPairedClear_) justPairedClear_->cancel();
}

// --- start-up, in this order ---

// What the application put together for this server runs on the controller's queue, clock,
// settings and texts.
void HostController::makeRemoteAccess() {
  RemoteAccessController::Services remote = services_.remoteAccess(server_);
  // Set after the application's function has returned, so these values win over any it filled in.
  // server_ must exist by now, since that function receives it.
  remote.server = server_;
  remote.mainQueue = services_.mainQueue;
  remote.clock = services_.clock;
  remote.settings = services_.settings;
  remote.texts = &services_.texts.get();
  remote.finder.mainQueue = services_.mainQueue;
  remote.finder.clock = services_.clock;
  remote_ = RemoteAccessController::make(std::move(remote));
  if (!services_.sleepWake) return;
  // Weak, so that the sleep notices, which may outlive the controller, do not keep remote access
  // alive.
  const std::weak_ptr<RemoteAccessController> weak = remote_;
  services_.sleepWake->listen({
      .willSleep =
          [weak] {
            if (auto remote = weak.lock()) remote->willSleep();
          },
      .didWake =
          [weak] {
            if (auto remote = weak.lock()) remote->didWake();
          },
  });
}

// The order matters: the watch and remote access need the server, the wiring needs all of them,
// and start comes after the wiring. onChange is still empty throughout, since make has not
// returned yet; the panel gets its first state by reading published().
void HostController::startUp() {
  const Environment& environment = services_.environment;
  published_.hasScreenRecording = environment.screenRecordingAllowed();
  published_.hasAccessibility = environment.accessibilityTrusted();
  published_.launchAtLogin = environment.loginItemEnabled();
  published_.pairing.alwaysOpen = true;

  auto stored = services_.loadPassword();
  published_.password = std::move(stored.password);
  // A stored password that could not be read leaves a stand-by one in use, which the panel shows
  // as temporary.
  published_.passwordTemporary = stored.unreadable.has_value();

  server_ = HostServer::make(services_.server);
  localNetwork_ =
      LocalNetworkWatch::make(server_->hostID(), services_.mainQueue, services_.browsers);
  makeRemoteAccess();
  updater_ = services_.updater;
  wireUpdater();

  const std::weak_ptr<HostController> weak = weak_from_this();
  if (services_.speakers) {
    // Installed before restoreLeftovers, so that a change reported during that call is published
    // too.
    services_.speakers->onChange = [weak](bool silenced) {
      if (auto self = weak.lock()) self->publish(self->published_.macSpeakerMuted, silenced);
    };
    services_.speakers->restoreLeftovers();
  }
  screenFitObserver_.emplace(
      services_.bus->observe(kScreenFitChanged, [weak](const Notification& notification) {
        if (auto self = weak.lock()) {
          self->publish(self->published_.screenFitted, notification.object.has_value());
        }
      }));
  // Both are wired before the server and the watch start, so their first reports already find a
  // receiver.
  wireServer();
  wireLocalNetwork();

  server_->start(published_.password, services_.loadDevices());
  localNetwork_->start();
  if (updater_) updater_->start();
  refreshEnvironment();
  appLog_.info("host started: screen={} ax={} path={}", published_.hasScreenRecording,
               published_.hasAccessibility, environment.applicationPath);
  updateRefreshTimer();
  // The router's public endpoint and the helper's room both go into the pairing link, so it is
  // rebuilt first. onChange is then called directly: remote access's own state is not a field of
  // published_, so publish would not notice it.
  remote_->onChange = [weak] {
    if (auto self = weak.lock()) {
      self->rebuildQRLink();
      if (self->onChange) self->onChange();
    }
  };
  services_.mainQueue->asyncAfter(kFirstRunOfferDelay, [weak] {
    if (auto self = weak.lock()) self->firstRunOffer();
  });
}

void HostController::wireUpdater() {
  if (!updater_) return;
  // The updater's callbacks hold the server weakly, so an updater that the application keeps
  // longer does not keep the server running.
  const std::weak_ptr<HostServer> server = server_;
  updater_->quiesce = [server](std::function<void(bool)> reply) {
    if (auto alive = server.lock()) {
      alive->quiesceForUpdate(std::move(reply));
    } else {
      // The reply is given even with the server gone, so the updater is not left waiting for an
      // answer.
      reply(false);
    }
  };
  updater_->endQuiesce = [server] {
    if (auto alive = server.lock()) alive->endQuiesce();
  };
  updater_->onChange = [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && self->onChange) self->onChange();
  };
}

// The server holds its observer weakly: its reports are queued on the main queue and may run
// after the controller, which owns the server, is gone.
void HostController::wireServer() { server_->setObserver(weak_from_this()); }

void HostController::wireLocalNetwork() {
  const std::weak_ptr<HostController> weak = weak_from_this();
  localNetwork_->onBlockedChanged = [weak](bool blocked) {
    if (auto self = weak.lock()) {
      self->publish(self->published_.localNetworkBlocked, blocked);
      // A refused network is one of the reasons to keep refreshing, so the timer is started or
      // stopped with it.
      self->updateRefreshTimer();
    }
  };
  localNetwork_->onNotAdvertised = [server = std::weak_ptr<HostServer>(server_)] {
    if (auto alive = server.lock()) alive->advertiseAgain();
  };
}

// Asks for what is missing, once, shortly after start: the move into place first, then the
// permissions.
void HostController::firstRunOffer() {
  const Environment& environment = services_.environment;
  // The app is about to quit for its move, so no permission is asked for now.
  if (environment.offerMove()) return;
  if (published_.hasScreenRecording && published_.hasAccessibility) return;
  // Asked afresh, since the user may have granted it since start. At most one pane opens, with
  // screen capture before accessibility: if both are missing, only the screen capture pane is
  // shown.
  if (environment.screenRecordingAllowed()) {
    if (!environment.accessibilityTrusted()) environment.openPrivacyPane(Permission::accessibility);
    return;
  }
  environment.openPrivacyPane(Permission::screenCapture);
}

// --- server reports ---

void HostController::clientChanged(const std::optional<HostServer::ConnectedClient>& client) {
  const bool active = client.has_value();
  // A report about the login already shown (its pairing gave it an id) leaves its sound and
  // figures, and the updater's count of sessions, as they are.
  const bool sameLogin = active && connectedSession_ == client->session;
  publish(published_.connectedClient, active ? std::optional(client->name) : std::nullopt);
  publish(published_.connectedDeviceID, active ? client->deviceID : std::nullopt);
  publish(published_.connectedFromOutside, active && client->outside);
  // sameLogin is false whenever no client is given, so every report of a logout goes on to reset
  // the sound and figures and tell the updater.
  if (sameLogin) return;
  connectedSession_ = active ? std::optional(client->session) : std::nullopt;
  publish(published_.sound, PhoneSound::off);
  // Cleared only when nobody is connected. A login that directly follows another shows the last
  // figures until statsArrived brings its own.
  if (!active) publish(published_.stats, std::optional<LiveStats>{});
  if (updater_) updater_->sessionChanged(active);
}

void HostController::soundChanged(PhoneSound sound) { publish(published_.sound, sound); }

void HostController::statsArrived(const StatsMessage& stats, const std::string& resolution) {
  publish(published_.stats, std::optional(LiveStats::from(stats, resolution)));
}

void HostController::phoneVersionSeen(std::uint16_t protocolVersion) {
  if (updater_) updater_->phoneKnocked(protocolVersion);
}

void HostController::statusReported(const std::string& text, std::optional<std::uint16_t> port) {
  publish(published_.status, text);
  // A failure keeps the last bound port on show.
  if (!port) return;
  // The port is published before the link is rebuilt, because qrWays reads it from published_.
  publish(published_.port, port);
  localNetwork_->setListening(true);
  rebuildQRLink();
}

void HostController::pairingChanged(const HostServer::PairingState& state) {
  // First, because rebuildQRLink at the end reads the pairing state from published_ and not from
  // the argument.
  publish(published_.pairing, state);
  remote_->pairingChanged(state.devices, state.storeProblem.has_value());
  std::optional<PathFinder::Ticket> ticket;
  if (state.qr)
    ticket = PathFinder::Ticket{state.qr->ticket, state.qr->generation, state.qr->until};
  // Also called with no ticket, so that the path finder learns when the QR code is gone.
  remote_->pathFinder().setTicket(std::move(ticket));
  if (updater_) {
    // Only a timed registration or a QR code counts as open pairing. If alwaysOpen counted,
    // pairingOpen would stay true for as long as that setting stands.
    const bool registering =
        state.openUntil.has_value() && !state.alwaysOpen && !state.storeProblem.has_value();
    updater_->pairingOpen = registering || state.qr.has_value();
    // After pairingOpen is set, so the updater decides with the new value.
    updater_->tick();
  }
  rebuildQRLink();
}

// --- the panel's operations ---

void HostController::setMenuVisible(bool visible) {
  // Set before anything else, since refreshEnvironment and updateRefreshTimer below both depend on
  // it.
  menuVisible_ = visible;
  if (updater_) updater_->menuVisibleChanged(visible);
  if (!visible) {
    // The notice of a new phone goes away when the panel closes, but only if it was on show; one
    // that arrived while the panel was closed waits for the next opening.
    if (justPairedSeen_) clearJustPaired();
    updateRefreshTimer();
    return;
  }
  server_->openFirstRunQR();
  if (published_.justPaired) justPairedSeen_ = true;
  refreshEnvironment();
  remote_->menuOpened();
}

HostController::Published HostController::published() const {
  Published published = published_;
  // The server's and remote access's parts are read at the moment of the call; the checks allow a
  // call before startUp has made them.
  if (server_) published.macName = server_->hostName();
  if (remote_) published.remote = remote_->published();
  return published;
}

bool HostController::acceptsPassword(std::string_view typed) {
  // "abcd-efgh" counts 8 and passes; "abcd-efg" counts 7 and is refused.
  return UnicodeText::characters(QBASecurity::normalize(trimmed(typed))).size() >=
         kMinimumPasswordLength;
}

void HostController::setPassword(std::string_view typed) {
  // A password that is too short changes nothing and gives no message; the panel has to ask
  // acceptsPassword beforehand.
  if (!acceptsPassword(typed)) return;
  // Only the ends are trimmed: this text, dashes included, is what is shown, saved and given to
  // the server. The copy also frees it from the caller's buffer.
  const std::string text(trimmed(typed));
  publish(published_.password, text);
  // A password the keychain did not take is gone at the next start, whatever stood before it.
  const bool saved = services_.savePassword(text);
  if (!saved) {
    appLog_.error(
        "the new access password could not be saved to the keychain: it works until "
        "the app quits");
  }
  publish(published_.passwordTemporary, !saved);
  // Done even when saving failed, so the new password takes effect at once either way.
  server_->updatePassword(text);
}

void HostController::copyPassword() {
  if (services_.pasteboard) services_.pasteboard->setPlainText(published_.password, true);
}

void HostController::setLaunchAtLogin(bool on) {
  services_.environment.setLoginItem(on);
  // The status read back decides, not the result of the call. Asking for on and reading off shows
  // a problem; asking for off clears it, whatever is read.
  const bool enabled = services_.environment.loginItemEnabled();
  publish(published_.launchAtLogin, enabled);
  publish(published_.loginItemProblem, on && !enabled);
}

void HostController::restoreScreen() {
  // Queued instead of called, so the panel's action returns before the screen is taken back.
  services_.mainQueue->async(services_.environment.restoreScreen);
}

// --- environment ---

void HostController::refreshEnvironment() {
  const Environment& environment = services_.environment;
  publish(published_.hasScreenRecording, environment.screenRecordingAllowed());
  publish(published_.hasAccessibility, environment.accessibilityTrusted());
  publish(published_.addresses, environment.ipv4Addresses());
  std::optional<std::string> bonjour;
  if (auto name = environment.localHostName()) bonjour = std::move(*name);
  publish(published_.bonjourName, std::move(bonjour));
  // Looks again only while the network is refused; the answer comes back through onBlockedChanged.
  if (published_.localNetworkBlocked) localNetwork_->lookAgain();
  // The login item is polled only while the panel is open, where its switch can be seen.
  if (menuVisible_) refreshLaunchAtLogin();
  // After the permissions are published, since the decision reads them.
  updateRefreshTimer();
  // The machine's addresses may have changed, and with them the ways in the link. An unchanged
  // link causes no report.
  rebuildQRLink();
}

void HostController::refreshLaunchAtLogin() {
  const bool enabled = services_.environment.loginItemEnabled();
  publish(published_.launchAtLogin, enabled);
  // Polling can clear the problem, for instance once the user has allowed the item in the system's
  // settings, but never raises it: an item that is simply off is no failure.
  if (enabled) publish(published_.loginItemProblem, false);
}

// Runs while something needs watching: the panel is open, a permission is missing or the local
// network is refused.
void HostController::updateRefreshTimer() {
  const bool wanted = menuVisible_ || !published_.hasScreenRecording ||
                      !published_.hasAccessibility || published_.localNetworkBlocked;
  if (wanted && !refreshTimer_) {
    refreshTimer_ = services_.mainQueue->asyncAfter(kRefreshInterval, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      // The timer fires once. Its handle must be dropped before the refresh, or updateRefreshTimer
      // would take it for a running timer and not arm the next one.
      self->refreshTimer_.reset();
      self->refreshEnvironment();  // re-arms while still wanted
    });
  } else if (!wanted && refreshTimer_) {
    // The last reason has gone, such as the panel closing with both permissions granted and the
    // network open.
    refreshTimer_->cancel();
    refreshTimer_.reset();
  }
}

// --- the pairing link ---

void HostController::rebuildQRLink() {
  publish(published_.qrExpired, published_.pairing.qrExpired);
  // No link without a QR state, while the device store has a problem, or when the host id cannot
  // go into a link; a link shown earlier is withdrawn.
  if (!published_.pairing.qr || published_.pairing.storeProblem ||
      !PairLink::isHostID(server_->hostID())) {
    publish(published_.qr, std::optional<QRLink>{});
    return;
  }
  const HostServer::QRState& qr = *published_.pairing.qr;
  PairLink link;
  link.ticket = qr.ticket;
  link.hostID = server_->hostID();
  link.expires = 0;
  link.ways = qrWays();
  link.name = server_->hostName();
  // The room must belong to this very QR code: one made ready for generation 4 does not count once
  // the code is at generation 5.
  if (remote_->helper().qrRoomReady == qr.generation) link.flags.insert(PairLink::Flag::helper);
  std::string text = linkText(link);
  // Logged only when the text differs, since a refresh every 3 s comes through here. The log gets
  // the description, not the link text that holds the ticket.
  if (!published_.qr || published_.qr->link != text) log_.notice("QR link: {}", link.description());
  publish(published_.qr, std::optional(QRLink{std::move(text), qr.until, qr.inUse}));
}

std::vector<PairLink::Way> HostController::qrWays() const {
  std::optional<RemoteEndpoint> routerPublic;
  if (const auto* active =
          std::get_if<RemoteAccessController::Status::Active>(&remote_->status().value)) {
    // Known only while remote access is active; otherwise the link names no public way through the
    // router.
    routerPublic = active->endpoint;
  }
  const Environment& environment = services_.environment;
  return PairHostWays::ways(environment.ipv4Interfaces(), environment.primaryInterface(),
                            published_.port, routerPublic);
}

std::string HostController::linkText(const PairLink& link) const {
  const std::string base =
      services_.settings->string(kPairingPageKey).value_or(kDefaultPairingPage);
  // The record sits behind "#", a part of the address that browsers do not send to the web server.
  return base + "/p#" + base64URL(link.bytes());
}

// --- a phone that has just paired ---

void HostController::phonePaired(const std::string& name, bool byQR, bool outside) {
  // pairedFromOutside is called only for a phone paired by QR from outside; for others the chain
  // stops earlier.
  const bool outsideTurnedOn = byQR && outside && remote_->pairedFromOutside();
  publish(published_.justPaired,
          std::optional(JustPaired{name, outsideTurnedOn, services_.clock->now()}));
  justPairedSeen_ = menuVisible_;
  // Without this the earlier pairing's timer would end the new notice early: with phones paired at
  // 0 s and 500 s, the second would vanish at 600 s instead of 1,100 s.
  if (justPairedClear_) justPairedClear_->cancel();
  justPairedClear_ = services_.mainQueue->asyncAfter(kJustPairedFor, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->clearJustPaired();
  });
}

void HostController::clearJustPaired() {
  // Also reached when the panel closes ahead of the timer, so the pending work is cancelled before
  // it could clear a later phone's notice.
  if (justPairedClear_) justPairedClear_->cancel();
  justPairedClear_.reset();
  justPairedSeen_ = false;
  publish(published_.justPaired, std::optional<JustPaired>{});
}

}  // namespace orva
