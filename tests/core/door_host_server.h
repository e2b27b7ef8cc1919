#pragma once
// A real host server for the tests that bring a phone in through a punch door: one paired phone,
// its local listener on a loopback port (loopback counts as home), and a desktop whose one display
// streams nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/host_server.h"
#include "core/parts_desktop.h"
#include "idle_stream.h"
#include "phone/host_on_loopback.h"
#include "platform/net/loopback.h"
#include "platform/settings/settings.h"
#include "server_release.h"
#include "server_report_doubles.h"
#include "support/temp_dir.h"

namespace orva::test {

inline constexpr const char* kDoorPhoneID = "c0ffee00c0ffee00c0ffee00c0ffee00";
inline constexpr const char* kDoorPhoneName = "문 너머 폰";
inline const Bytes kDoorPhoneKey = Bytes(32, 0x3D);

class DoorHostServer {
 public:
  // The main queue is the test's; the server is made and started here.
  explicit DoorHostServer(SerialQueueRef mainQueue) : mainQueue_(std::move(mainQueue)) {
    settings_->set("listenPort", unusedLoopbackPort());
    server_ = HostServer::make(services());
    server_->setObserver(reports_);
    server_->setRemoteAccessListener(remoteAccess_);
    reports_->onStatus = [this](const std::string&, std::optional<std::uint16_t> port) {
      if (port) localPorts_.push(*port);
    };
    reports_->onPaired = [this](const std::string& name, bool byQR, bool) {
      paired_.push({name, byQR});
    };
    reports_->onPairingChanged = [this](const PairingState& state) { pairingStates_.push(state); };
    server_->start("WXYZ-2345",
                   PairedDeviceStore::Loaded{{PairedDevice{.id = kDoorPhoneID,
                                                           .name = kDoorPhoneName,
                                                           .installID = "",
                                                           .key = kDoorPhoneKey,
                                                           .pairedAt = Date{},
                                                           .lastSeen = std::nullopt}}});
    localPort_ = localPorts_.take();
  }

  ~DoorHostServer() { releaseServer(server_); }
  DoorHostServer(const DoorHostServer&) = delete;
  DoorHostServer& operator=(const DoorHostServer&) = delete;

  testing::AssertionResult started() const {
    if (localPort_) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the server's local listener never became ready";
  }

  const HostServerRef& server() const { return server_; }
  // What the server passes on to remote access.
  RemoteAccessDouble& remoteAccess() { return *remoteAccess_; }
  // The local listener's port on loopback.
  std::uint16_t localPort() const { return localPort_.value_or(0); }

  // Opens or closes the way in for punched connections, and returns once the server took it.
  void punchOpen(bool open) {
    server_->setPunchOpen(open);
    server_->queue()->sync([] {});
  }

  // Each pairing as (the phone's name, by QR).
  Inbox<std::pair<std::string, bool>>& paired() { return paired_; }

  // Opens pairing and gives the QR ticket the panel would show.
  std::optional<Bytes> openQRTicket() {
    server_->openPairing();
    const auto giveUp = std::chrono::steady_clock::now() + kEventWait;
    while (std::chrono::steady_clock::now() < giveUp) {
      const auto state = pairingStates_.take(kEventWait);
      if (state && state->qr) return state->qr->ticket;
    }
    return std::nullopt;
  }

 private:
  HostServer::Services services() {
    // Phones on loopback are at home: they may log in there and ask for a punch test.
    auto services = phone::hostOnLoopback(mainQueue_, settings_, "테스트 컴퓨터");
    auto& desktop = PartsDesktop::in(services.session);
    desktop.displayProbes = DisplayWake::Probes{
        .load = [] { return DisplayCatalog::LoadResult(oneDisplay()); },
        .mainAsleep = [] { return false; },
        .captureAllowed = [] { return true; },
    };
    desktop.makePipeline = idlePipelines(systemClock());
    return services;
  }

  // The desktop's one display, 1280×720, which the idle stream shows.
  static DisplayCatalog oneDisplay() {
    CaptureDisplay display;
    display.id = 1;
    display.widthPt = 1280;
    display.heightPt = 720;
    display.modePixels = std::pair{1280.0, 720.0};
    display.area = {0, 0, 1280, 720};
    return DisplayCatalog::build({display}, {{1, "모니터"}}, 1);
  }

  SerialQueueRef mainQueue_;
  TempDir dir_;
  std::shared_ptr<Settings> settings_ = std::make_shared<Settings>(dir_ / "settings.json");
  Inbox<std::uint16_t> localPorts_;
  Inbox<std::pair<std::string, bool>> paired_;
  Inbox<PairingState> pairingStates_{false};
  const std::shared_ptr<ObserverDouble> reports_ = std::make_shared<ObserverDouble>();
  const std::shared_ptr<RemoteAccessDouble> remoteAccess_ = std::make_shared<RemoteAccessDouble>();
  HostServerRef server_;
  std::optional<std::uint16_t> localPort_;
};

}  // namespace orva::test
