// The tray icon and the panel bound to a real host controller over fake listeners, on the
// offscreen platform and in virtual time: the icon's kind under both tables, one snapshot per
// main-queue turn, the icon style chosen in the panel, and the panel's opening and closing
// reaching the controller.
#include "panel/tray/live_host_menu.h"

#include <gmock/gmock.h>

#include <QTest>

#include <memory>

#include "fake_controller_services.h"
#include "menu_texts_fixture.h"
#include "panel/icons/menu_bar_icon_picker.h"
#include "panel/model/menu_bar_icon_kind.h"
#include "panel/sections/details_section.h"
#include "panel/sections/mac_menu_content.h"
#include "support/temp_dir.h"
#include "turn_queue.h"

namespace orva {
namespace {

using Kind = MenuBarIcon::Kind;
using test::Language;

constexpr std::uint16_t kLocalPort = 47800;

// The menu's figures here never name the machine's interfaces: it reads none.
AddressKinds::Machine noInterfaces() {
  return {.interfaceAddresses = [] { return std::vector<net::InterfaceAddresses::Entry>{}; },
          .interfaceShapes = [] { return net::InterfaceShapes::Map{}; }};
}

class LiveHostMenuTest : public testing::TestWithParam<Language> {
 protected:
  void TearDown() override {
    menu.reset();
    controller.reset();
    settle();
  }

  const Texts& texts() const { return test::textsIn(GetParam()); }

  void start(std::function<void(HostController::Services&)> adjust = {}) {
    auto services = test::fakeControllerServices(mainQueue, settings, clock, listeners, texts());
    if (adjust) adjust(services);
    controller = HostController::make(std::move(services));
    menu = std::make_unique<LiveHostMenu>(LiveHostMenu::Parts{
        .controller = controller,
        .updater = nullptr,
        .settings = settings,
        .mainQueue = mainQueue,
        .texts = &texts(),
        .iconArtwork = iconFolderLoader(std::filesystem::path(ORVA_RESOURCES_DIR) / "icons"),
        .desktop = {},
        .machine = noInterfaces(),
        .trayAvailable = [] { return true; },
    });
    settle();
  }

  // Runs the servers and the main queue until neither has anything left to do now.
  void settle() {
    do {
      clock->settle();
    } while (mainQueue->runTurn() > 0);
  }

  void bindLocalListener() {
    for (const auto& attempt : listeners->attempts()) {
      if (attempt.port == kLocalPort && attempt.listener) attempt.listener->becomeReady(kLocalPort);
    }
    settle();
  }

  std::string tooltip() { return menu->label().trayIcon().toolTip().toStdString(); }
  std::string tooltipOf(Kind kind) { return "ORVA · " + title(kind, texts()); }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  std::shared_ptr<test::TurnQueue> mainQueue = test::TurnQueue::make(clock);
  test::TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  std::shared_ptr<test::FakeListenerFactory> listeners =
      std::make_shared<test::FakeListenerFactory>(nullptr, clock);
  HostControllerRef controller;
  std::unique_ptr<LiveHostMenu> menu;
};

// "Starting" and "waiting for a phone" are the normal course, under either table: nothing to
// look at.
TEST_P(LiveHostMenuTest, TheIconIsIdleWhileStartingAndWhileListening) {
  start();
  EXPECT_EQ(menu->state().status, texts().lookup("시작 중…"));
  EXPECT_EQ(tooltip(), tooltipOf(Kind::idle));
  bindLocalListener();
  EXPECT_EQ(menu->state().status, texts().lookup("연결 대기 중"));
  EXPECT_EQ(tooltip(), tooltipOf(Kind::idle));
}

TEST_P(LiveHostMenuTest, AMissingPermissionAsksForAttention) {
  start([](HostController::Services& services) {
    services.environment.screenRecordingAllowed = [] { return false; };
  });
  bindLocalListener();
  EXPECT_FALSE(menu->state().hasScreenRecording);
  EXPECT_EQ(tooltip(), tooltipOf(Kind::attention));
}

INSTANTIATE_TEST_SUITE_P(Tables, LiveHostMenuTest,
                         testing::Values(Language::korean, Language::english),
                         [](const auto& info) {
                           return info.param == Language::korean ? "Korean" : "English";
                         });

TEST_P(LiveHostMenuTest, ChangesOfOneTurnMakeOneSnapshot) {
  start();
  const int before = menu->snapshots();
  controller->onChange();
  controller->onChange();
  controller->onChange();
  EXPECT_EQ(menu->snapshots(), before) << "not before the turn";
  mainQueue->runTurn();
  EXPECT_EQ(menu->snapshots(), before + 1);
  EXPECT_EQ(mainQueue->runTurn(), 0u);
}

// The tray and the panel read the same setting: a style chosen in the panel's picker reaches the
// tray at once and is kept for the next start.
TEST_P(LiveHostMenuTest, AStyleChosenInThePanelChangesTheTrayIconAtOnce) {
  settings->set(DetailsSection::kOpenSetting, true);
  start();
  menu->view().toggleAt(QRect(1200, 0, 22, 22));
  settle();
  const qint64 outline = menu->label().trayIcon().icon().cacheKey();
  std::vector<MenuBarIconPicker*> pickers;
  for (QWidget* widget : menu->content().findChildren<QWidget*>()) {
    auto* picker = dynamic_cast<MenuBarIconPicker*>(widget);
    if (picker && picker->isVisible()) pickers.push_back(picker);
  }
  ASSERT_EQ(pickers.size(), 1u);
  ASSERT_EQ(pickers[0]->selected(), MenuBarIconStyle::outline);

  QTest::mouseClick(pickers[0]->options()[1], Qt::LeftButton);
  EXPECT_NE(menu->label().trayIcon().icon().cacheKey(), outline) << "before any turn";
  EXPECT_EQ(storedMenuBarIconStyle(*settings), MenuBarIconStyle::filled);
  settle();
  EXPECT_EQ(menu->state().menuBarIconStyle, MenuBarIconStyle::filled);
  EXPECT_EQ(pickers[0]->selected(), MenuBarIconStyle::filled);
}

// Opening the panel makes the controller watch the machine; closing it stops that, and an
// opening with no pairing leaves no banner behind.
TEST_P(LiveHostMenuTest, OpeningAndClosingThePanelReachTheController) {
  start();
  bindLocalListener();
  ASSERT_FALSE(controller->refreshTimerRunning());
  menu->view().toggleAt(QRect(1200, 0, 22, 22));
  settle();
  EXPECT_TRUE(menu->view().panelOnScreen());
  EXPECT_TRUE(controller->refreshTimerRunning());
  menu->view().toggleAt(QRect(1200, 0, 22, 22));
  settle();
  EXPECT_FALSE(menu->view().panelOnScreen());
  EXPECT_FALSE(controller->refreshTimerRunning());
  EXPECT_EQ(menu->state().justPaired, std::nullopt);
}

// The machine's address reading is the program's to pick: a menu given none stops at once, naming
// the part, rather than reading the machine on its own.
TEST(LiveHostMenuDeathTest, RefusesAMissingAddressReaderByName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* part;
    std::function<void(AddressKinds::Machine&)> leaveOut;
  };
  const Case cases[] = {
      {"a reader of the interface addresses",
       [](auto& machine) { machine.interfaceAddresses = nullptr; }},
      {"a reader of the interface shapes",
       [](auto& machine) { machine.interfaceShapes = nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    LiveHostMenu::Parts parts{.machine = noInterfaces()};
    c.leaveOut(parts.machine);
    EXPECT_DEATH(LiveHostMenu{std::move(parts)}, c.part);
  }
}

}  // namespace
}  // namespace orva
