// The host controller under the English table, over fake listeners and in virtual time: the
// panel's first snapshot waits for the start, and once the local listener binds it waits for a
// phone. Both texts are published through the table the panel judges them with.
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/host_controller.h"
#include "fake_listener.h"
#include "fake_service_browser.h"
#include "menu/mac_menu_state.h"
#include "menu_texts_fixture.h"
#include "platform/settings/settings.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using Waiting = MenuPhase::Waiting;

// bindLocalListener() picks the local listener out of all attempts by this port, and attempts on
// other ports are left as they are.
constexpr std::uint16_t kLocalPort = 47800;

class HostControllerPhase : public testing::Test {
 protected:
  // The controller is destroyed in a task on the main queue, the queue it was made and read on,
  // and sync returns only once that is done. The clock settles afterwards, while the fixture's
  // members still exist. The null check covers a test that never called startController().
  void TearDown() override {
    if (controller) mainQueue->sync([&] { controller.reset(); });
    clock->settle();
  }

  // Builds the controller from fixed answers and fakes, so nothing here depends on the machine's
  // network, keychain or clock. Call it before snapshot(), which dereferences the controller, and
  // before bindLocalListener(), which needs a listen attempt to find.
  void startController() {
    HostController::Services services;
    services.mainQueue = mainQueue;
    services.settings = settings;
    services.clock = clock;
    services.browsers = std::make_shared<test::FakeServiceBrowserFactory>();
    services.texts = english;
    services.server.listeners = listeners;
    services.server.computerName = [] { return std::string("작업실 컴퓨터"); };
    services.server.localSubnets = [] { return std::vector<LocalSubnet>{}; };
    services.server.interfaceSubnets = [](const std::string&) {
      return std::vector<LocalSubnet>{};
    };
    services.server.saveDevices = [](const std::vector<PairedDevice>&) { return true; };
    // Constants in place of chance and of a key derivation: the key is the same 32 bytes whatever
    // password comes in, so each run goes the same way.
    services.server.random16 = [] { return std::uint16_t{0x8000}; };
    services.server.derivePasswordKey = [](std::string_view) { return Bytes(32, 0x5A); };
    services.loadPassword = [] { return HostPasswordStore::LoadResult{"ABCD-EFGH", std::nullopt}; };
    services.loadDevices = [] {
      return PairedDeviceStore::LoadResult{PairedDeviceStore::Loaded{}};
    };
    services.environment.ipv4Addresses = [] { return std::vector<std::string>{"192.168.1.20"}; };
    services.environment.ipv4Interfaces = [] {
      return std::vector<PairHostWays::Address>{{"192.168.1.20", "eth0"}};
    };
    services.environment.primaryInterface = [] { return std::optional<std::string>("eth0"); };
    services.environment.localHostName = [] { return std::optional<std::string>("studio.local"); };
    // Making the controller and reading it happen in one main queue task, so no later task on that
    // queue can change the state in between. This is what makes it the very first snapshot; the
    // settle below then lets the start go on.
    firstSnapshot = mainQueue->sync([&] {
      controller = HostController::make(std::move(services));
      return snapshotOf(*controller);
    });
    clock->settle();
  }

  // What the panel's snapshot takes from the controller and its remote access for the phase.
  static MacMenuState snapshotOf(const HostController& controller) {
    // Only the fields set here are taken from the controller; the rest of the state keeps its
    // defaults. Both callers run this inside a main queue task.
    MacMenuState state;
    state.hasScreenRecording = controller.hasScreenRecording();
    state.hasAccessibility = controller.hasAccessibility();
    state.connectedClient = controller.connectedClient();
    state.connectedDeviceID = controller.connectedDeviceID();
    state.connectedFromOutside = controller.connectedFromOutside();
    state.status = controller.status();
    state.pairing = controller.pairing();
    state.localNetworkBlocked = controller.localNetworkBlocked();
    state.remoteStatus = controller.remote()->status();
    return state;
  }
  MacMenuState snapshot() {
    return mainQueue->sync([&] { return snapshotOf(*controller); });
  }

  // Reports readiness only for attempts that are on the local port and have a listener. With no
  // match it does nothing, and the test then fails on its expectations for the listening state.
  // Settling afterwards lets the controller take in the news before the next snapshot.
  void bindLocalListener() {
    for (const auto& attempt : listeners->attempts()) {
      if (attempt.port == kLocalPort && attempt.listener) attempt.listener->becomeReady(kLocalPort);
    }
    clock->settle();
  }

  // Members are initialised in this order and depend on it: texts is built from the table, the
  // queue and the listeners take the clock, and the settings file lies in the temporary directory.
  const Texts& english = test::textsIn(test::Language::english);
  const MenuTexts texts{english};
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef mainQueue =
      SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock);
  test::TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  std::shared_ptr<test::FakeListenerFactory> listeners =
      std::make_shared<test::FakeListenerFactory>(nullptr, clock);
  HostControllerRef controller;
  MacMenuState firstSnapshot;
};

TEST_F(HostControllerPhase, StartsWaitingForTheStartAndThenForAPhoneInEnglish) {
  startController();
  EXPECT_EQ(firstSnapshot.status, english.lookup("시작 중…"));
  // Without this, a table that handed back its key untranslated would pass the check above, since
  // both sides would hold the same Korean text.
  EXPECT_NE(firstSnapshot.status, "시작 중…") << "the raw Korean text, not the table's";
  EXPECT_EQ(firstSnapshot.phase(texts), MenuPhase::waiting(Waiting::starting));
  EXPECT_EQ(firstSnapshot.phase(texts).iconKind(), MenuBarIcon::Kind::idle);
  // By now startController() has settled the clock, so this is a later state than firstSnapshot,
  // yet no listener has been bound.
  EXPECT_EQ(snapshot().phase(texts), MenuPhase::waiting(Waiting::starting))
      << "still starting once the server reported its pairing state";

  bindLocalListener();
  const MacMenuState listening = snapshot();
  EXPECT_EQ(listening.status, english.lookup("연결 대기 중"));
  EXPECT_EQ(listening.phase(texts), MenuPhase::waiting(Waiting::ready));
  EXPECT_EQ(listening.phase(texts).line(texts),
            english.lookup("대기 중 · 아이폰에서 이 Mac을 고르세요"));
}

}  // namespace
}  // namespace orva
