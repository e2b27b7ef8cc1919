// The host controller under the English table, over fake listeners and in virtual time: the
// panel's first snapshot waits for the start, and once the local listener binds it waits for a
// phone. Both texts are published through the table the panel judges them with.
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/host_controller.h"
#include "fake_controller_services.h"
#include "menu_texts_fixture.h"
#include "panel/model/address_kinds.h"
#include "panel/model/mac_menu_state.h"
#include "platform/settings/settings.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using Waiting = MenuPhase::Waiting;

constexpr std::uint16_t kLocalPort = 47800;

class HostControllerPhase : public testing::Test {
 protected:
  void TearDown() override {
    if (controller) mainQueue->sync([&] { controller.reset(); });
    clock->settle();
  }

  void startController() {
    auto services = test::fakeControllerServices(mainQueue, settings, clock, listeners, english);
    firstSnapshot = mainQueue->sync([&] {
      controller = HostController::make(std::move(services));
      return snapshotOf(*controller);
    });
    clock->settle();
  }

  // The panel's snapshot of the controller, as the application takes it.
  MacMenuState snapshotOf(const HostController& controller) {
    return MacMenuState::from(controller.published(), {}, MenuBarIconStyle::outline, addressKinds);
  }
  MacMenuState snapshot() {
    return mainQueue->sync([&] { return snapshotOf(*controller); });
  }

  void bindLocalListener() {
    for (const auto& attempt : listeners->attempts()) {
      if (attempt.port == kLocalPort && attempt.listener) attempt.listener->becomeReady(kLocalPort);
    }
    clock->settle();
  }

  const Texts& english = test::textsIn(test::Language::english);
  const MenuTexts texts{english};
  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  SerialQueueRef mainQueue =
      SerialQueue::make("qba.main", SerialQueue::QoS::userInteractive, clock);
  test::TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  std::shared_ptr<test::FakeListenerFactory> listeners =
      std::make_shared<test::FakeListenerFactory>(nullptr, clock);
  AddressKinds addressKinds{AddressKinds::thisMachine(), english};
  HostControllerRef controller;
  MacMenuState firstSnapshot;
};

TEST_F(HostControllerPhase, StartsWaitingForTheStartAndThenForAPhoneInEnglish) {
  startController();
  EXPECT_EQ(firstSnapshot.status, english.lookup("시작 중…"));
  EXPECT_NE(firstSnapshot.status, "시작 중…") << "the raw Korean text, not the table's";
  EXPECT_EQ(firstSnapshot.phase(texts), MenuPhase::waiting(Waiting::starting));
  EXPECT_EQ(firstSnapshot.phase(texts).iconKind(), MenuBarIcon::Kind::idle);
  EXPECT_EQ(snapshot().phase(texts), MenuPhase::waiting(Waiting::starting))
      << "still starting once the server reported its pairing state";

  bindLocalListener();
  const MacMenuState listening = snapshot();
  EXPECT_EQ(listening.status, english.lookup("연결 대기 중"));
  EXPECT_EQ(listening.phase(texts), MenuPhase::waiting(Waiting::ready));
  EXPECT_EQ(listening.phase(texts).line(texts),
            english.lookup("대기 중 · 아이폰에서 이 Mac을 고르세요"));
}

// The one value the panel reads gathers the controller's own figures with its server's name and
// remote access's published value, so the panel needs none of them.
TEST_F(HostControllerPhase, PublishesItsServersAndRemoteAccesssPartsInItsOneValue) {
  startController();
  bindLocalListener();
  mainQueue->sync([&] {
    const HostController::Published published = controller->published();
    EXPECT_EQ(published.password, "ABCD-EFGH");
    EXPECT_EQ(published.port, kLocalPort);
    EXPECT_EQ(published.status, english.lookup("연결 대기 중"));
    EXPECT_THAT(published.addresses, testing::Contains("192.168.1.20"));
    EXPECT_EQ(published.bonjourName, controller->bonjourName());
    EXPECT_EQ(published.pairing, controller->pairing());
    EXPECT_FALSE(published.macName.empty());
    EXPECT_EQ(published.macName, controller->server()->hostName());
    EXPECT_EQ(published.remote, controller->remote()->published());
  });
}

}  // namespace
}  // namespace orva
