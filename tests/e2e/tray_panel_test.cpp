// The tray panel as a user meets it on a desktop with no phone paired: the orva-host program
// with a home, a keyring and an X server of its own. A click on its tray icon opens the panel
// under the icon; the camera of the test phone reads the pairing link off the screen, pairs with
// the ticket it carries and logs in with the key it was granted; the code then leaves the panel,
// and a click elsewhere closes it. On a desktop without a tray the panel is a window shown at
// start, and the icon appears once a tray does.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>

#include "environment/keyring_control.h"
#include "environment/private_session_bus.h"
#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "environment/tray_host.h"
#include "environment/x_screenshot.h"
#include "environment/xdotool.h"
#include "host_bundle.h"
#include "panel/zbar_read.h"
#include "panel_backgrounds.h"
#include "phone/pair_link_reader.h"
#include "phone/test_phone.h"
#include "platform/net/loopback.h"
#include "protocol/keychain_store.h"
#include "protocol/paired_device_store.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using phone::Credentials;
using phone::PairLinkReader;
using phone::TestPhone;
using x11::ScreenPoint;
using x11::ScreenRect;
using x11::test::XScreenshot;

[[maybe_unused]] testing::Environment* const kKeyring =
    testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

// Tall enough for the whole panel with its pairing card under a tray at the top.
constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
// The program's windows carry its name as their class name.
constexpr const char* kHostClass = "orva-host";
constexpr const char* kWindowTitle = "^ORVA for Mac$";
constexpr int kIconSide = 22;
constexpr int kPanelWidth = 360;
constexpr const char* kPairingPage = "https://pair.orva.test";

// How long the host may take to show something the test waits for: it starts under the
// sanitizers, beside other programs, and the tray embeds its icon in a few steps of its own.
constexpr auto kStartPatience = 12s;
constexpr auto kShowPatience = 15s;

// The lines zbarimg printed, one per code it found.
std::vector<std::string> linesOf(const std::optional<std::string>& output) {
  std::vector<std::string> lines;
  if (!output) return lines;
  std::istringstream in(*output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class TrayPanel : public testing::Test {
 protected:
  TrayPanel() : TrayPanel(kScreenWidth, kScreenHeight) {}
  TrayPanel(int screenWidth, int screenHeight) : display(screenWidth, screenHeight) {}

  void SetUp() override {
    ASSERT_FALSE(display.displayName().empty()) << "Xvfb did not start";
    // No phone is paired, so the panel offers the pairing card.
    test::KeyringControl::removeItems(std::string(KeychainStore::kService),
                                      std::string(PairedDeviceStore::kAccount));
    port = test::unusedLoopbackPort();
    std::filesystem::create_directories(renders);
  }

  void TearDown() override {
    if (host > 0) test::stopProcess(host);
  }

  void startTray() {
    tray = std::make_unique<x11::test::TrayHost>(display.displayName(), home / "trayer.out");
    ASSERT_TRUE(tray->ready()) << "trayer did not take the tray";
  }

  // `settings` are laid over the stored ones for the run, as "-key value" pairs.
  void startHost(const std::vector<std::string>& settings = {}) {
    std::vector<std::string> command = {ORVA_HOST_PROGRAM, "-listenPort", std::to_string(port),
                                        "-pairingPage", kPairingPage};
    command.insert(command.end(), settings.begin(), settings.end());
    host = test::startProcess(command, test::hostEnvironment(home.path(), display.displayName()),
                              -1, home / "host.out");
    ASSERT_GT(host, 0);
  }

  // The first mapped window of the host's that `fits` accepts, with where it lies.
  std::optional<ScreenRect> hostWindow(const std::function<bool(const ScreenRect&)>& fits) {
    for (const auto window : xdotool.windowsOfClass(kHostClass)) {
      const auto place = xdotool.geometry(window);
      if (place && fits(*place)) return place;
    }
    return std::nullopt;
  }

  std::optional<ScreenRect> iconWindow() {
    return hostWindow([](const ScreenRect& place) {
      return place.width == kIconSide && place.height == kIconSide;
    });
  }

  std::optional<ScreenRect> panelWindow() {
    return hostWindow([](const ScreenRect& place) { return place.width == kPanelWidth; });
  }

  std::optional<ScreenRect> waitForWindow(const std::function<std::optional<ScreenRect>()>& find,
                                          std::chrono::milliseconds patience) {
    std::optional<ScreenRect> found;
    test::waitUntil([&] { return (found = find()).has_value(); }, patience);
    return found;
  }

  // A screenshot, kept in the renders folder as `name`.png, and the codes zbarimg reads off it.
  struct Look {
    std::optional<XScreenshot> shot;
    std::vector<std::string> codes;
  };

  Look look(const std::string& name) {
    Look seen{XScreenshot::take(display.displayName()), {}};
    const auto png = renders / (name + ".png");
    if (seen.shot && seen.shot->savePng(png)) seen.codes = linesOf(test::zbarRead(png.string()));
    return seen;
  }

  // Looks until the screen shows `codes` codes.
  Look lookUntilCodes(const std::string& name, std::size_t codes) {
    Look seen;
    test::waitUntil(
        [&] {
          seen = look(name);
          return seen.codes.size() == codes;
        },
        kShowPatience);
    return seen;
  }

  // The link a phone reads from the code, checked to come from this host's pairing page.
  std::optional<PairLinkReader::Link> pairingLinkIn(const std::string& code) {
    auto read = PairLinkReader::read(code);
    if (auto* failure = std::get_if<PairLinkReader::Failure>(&read)) {
      ADD_FAILURE() << "the code is no pairing link: " << failure->description;
      return std::nullopt;
    }
    auto& link = std::get<PairLinkReader::Link>(read);
    EXPECT_EQ(link.page, kPairingPage);
    EXPECT_EQ(link.record.ticket.size(), 32u);
    return link;
  }

  // The share of the panel's left margin painted in the panel's background, light or dark.
  static double backgroundShare(const XScreenshot& shot, const ScreenRect& panel) {
    // The sections keep 12 pixels from the panel's left edge; their shadows stay inside that.
    const ScreenRect margin{panel.x, panel.y, 4, panel.height};
    const auto backgrounds = test::PanelBackgrounds::ofPalettes();
    return std::max(shot.shareOf(backgrounds.light, margin),
                    shot.shareOf(backgrounds.dark, margin));
  }

  std::unique_ptr<TestPhone> connect(const Credentials& credentials) {
    auto phone = std::make_unique<TestPhone>();
    const auto connected = phone->connect(port, credentials);
    if (!connected.ok()) {
      ADD_FAILURE() << "cannot connect: " << connected.description();
      return nullptr;
    }
    return phone;
  }

  x11::test::PrivateXServer display{kScreenWidth, kScreenHeight};
  x11::test::Xdotool xdotool{display.displayName()};
  test::TempDir home;
  const std::filesystem::path renders = ORVA_E2E_RENDERS_DIR;
  std::unique_ptr<x11::test::TrayHost> tray;
  std::uint16_t port = 0;
  pid_t host = -1;
};

TEST_F(TrayPanel, TheIconOpensThePairingCodeAPhoneScansPairsWithAndLogsIn) {
  ASSERT_NO_FATAL_FAILURE(startTray());
  ASSERT_NO_FATAL_FAILURE(startHost());
  const auto icon = waitForWindow([&] { return iconWindow(); }, kStartPatience);
  ASSERT_TRUE(icon.has_value()) << "no " << kIconSide << " pixel icon in the tray";
  EXPECT_LT(icon->bottom(), 24 + 1) << "the icon sits in the tray along the top";

  ASSERT_TRUE(xdotool.click({icon->x + kIconSide / 2, icon->y + kIconSide / 2}));
  const auto panel = waitForWindow([&] { return panelWindow(); }, kShowPatience);
  ASSERT_TRUE(panel.has_value()) << "the click opened no panel";
  const Look opened = lookUntilCodes("tray_panel_open", 1);
  ASSERT_TRUE(opened.shot.has_value());
  ASSERT_EQ(opened.codes.size(), 1u) << "the panel shows one code, the pairing link";

  EXPECT_GE(panel->y, icon->bottom()) << "the panel opens below the icon";
  EXPECT_TRUE(opened.shot->bounds().contains(*panel)) << "inside the screen";
  EXPECT_GE(backgroundShare(*opened.shot, *panel), 0.9) << "in the panel's background";

  const auto link = pairingLinkIn(opened.codes.front());
  ASSERT_TRUE(link.has_value());
  auto pairing = connect(Credentials::ticket(link->record.ticket));
  ASSERT_NE(pairing, nullptr);
  ASSERT_TRUE(pairing->sendHello({.deviceName = "트레이 폰"}));
  ASSERT_TRUE(pairing->waitFor<host::Paired>().has_value()) << "the ticket did not pair";
  const auto granted = pairing->grantedKey();
  ASSERT_TRUE(granted.has_value());
  pairing->close();

  auto phone = connect(Credentials::device(granted->helloDeviceID, granted->key));
  ASSERT_NE(phone, nullptr);
  ASSERT_TRUE(phone->sendHello({.deviceName = "트레이 폰"}));
  EXPECT_TRUE(phone->waitFor<host::Welcome>().has_value()) << "the granted key did not log in";

  // The panel shrinks as the phones row takes the pairing card's place: look until the window
  // and the picture agree.
  Look paired;
  std::optional<ScreenRect> stillOpen;
  test::waitUntil(
      [&] {
        stillOpen = panelWindow();
        paired = look("tray_panel_paired");
        return stillOpen && paired.shot && paired.codes.empty() &&
               backgroundShare(*paired.shot, *stillOpen) >= 0.9;
      },
      kShowPatience);
  EXPECT_TRUE(paired.codes.empty()) << "the pairing code is still shown";
  ASSERT_TRUE(stillOpen.has_value()) << "the panel closed by itself";
  ASSERT_TRUE(paired.shot.has_value());
  EXPECT_GE(backgroundShare(*paired.shot, *stillOpen), 0.9);

  ASSERT_TRUE(xdotool.click({kScreenWidth / 4, kScreenHeight - 20}));
  EXPECT_TRUE(test::waitUntil([&] { return !panelWindow(); }, kShowPatience))
      << "a click elsewhere left the panel open";
  const Look closed = look("tray_panel_closed");
  ASSERT_TRUE(closed.shot.has_value());
  EXPECT_LT(backgroundShare(*closed.shot, *stillOpen), 0.1) << "the panel is still on the screen";
}

TEST_F(TrayPanel, WithoutATrayThePanelIsAWindowAtStartAndTheIconComesWithATray) {
  ASSERT_NO_FATAL_FAILURE(startHost());
  const auto window = waitForWindow(
      [&]() -> std::optional<ScreenRect> {
        const auto windows = xdotool.windowsTitled(kWindowTitle);
        return windows.empty() ? std::nullopt : xdotool.geometry(windows.front());
      },
      kStartPatience);
  ASSERT_TRUE(window.has_value()) << "no window titled ORVA for Mac";
  EXPECT_EQ(window->width, kPanelWidth);

  const Look shown = lookUntilCodes("panel_window", 1);
  ASSERT_EQ(shown.codes.size(), 1u) << "the window shows one code, the pairing link";
  EXPECT_TRUE(pairingLinkIn(shown.codes.front()).has_value());
  EXPECT_FALSE(iconWindow().has_value()) << "an icon with no tray to hold it";

  ASSERT_NO_FATAL_FAILURE(startTray());
  EXPECT_TRUE(waitForWindow([&] { return iconWindow(); }, kStartPatience).has_value())
      << "the tray never got the icon";
}

// A screen 768 pixels high with the details open, as a user who opened them once finds the panel
// at every opening: about 900 pixels of panel, cut to the screen, scroll inside its pop-up (or
// its window, without a tray) down to the quit button, and a click on it ends the program.
class TrayPanelOnAShortScreen : public TrayPanel, public testing::WithParamInterface<bool> {
 protected:
  TrayPanelOnAShortScreen() : TrayPanel(1024, 768) {}

  bool withTray() const { return GetParam(); }
};

TEST_P(TrayPanelOnAShortScreen, WithTheDetailsOpenTheQuitButtonIsReachedAndEndsTheProgram) {
  const std::string name = withTray() ? "short_screen_popup" : "short_screen_window";
  if (withTray()) {
    ASSERT_NO_FATAL_FAILURE(startTray());
  }
  ASSERT_NO_FATAL_FAILURE(startHost({"-menu.detailsOpen", "YES"}));
  if (withTray()) {
    const auto icon = waitForWindow([&] { return iconWindow(); }, kStartPatience);
    ASSERT_TRUE(icon.has_value()) << "no icon in the tray";
    ASSERT_TRUE(xdotool.click({icon->x + kIconSide / 2, icon->y + kIconSide / 2}));
  }
  // The pairing code is drawn once the panel has its first snapshot, and so its full height.
  const Look opened = lookUntilCodes(name + "_top", 1);
  ASSERT_EQ(opened.codes.size(), 1u) << "the panel never showed its pairing code";
  const auto panel = panelWindow();
  ASSERT_TRUE(panel.has_value()) << "no panel on the screen";
  EXPECT_TRUE(opened.shot->bounds().contains(*panel))
      << "the panel, " << panel->height << " high at " << panel->y << ", leaves the screen";
  EXPECT_EQ(panel->height, 768) << "cut to the screen, and no shorter";

  ASSERT_TRUE(xdotool.wheelDown({panel->x + 6, panel->y + panel->height / 2}, 20));
  ASSERT_TRUE(look(name + "_end").shot.has_value());
  // The quit button sits at the footer's trailing end, now at the panel's lower right corner.
  ASSERT_TRUE(xdotool.click({panel->x + panel->width - 43, panel->y + panel->height - 25}));
  const auto ended = test::exitWithin(host, 10s);
  ASSERT_TRUE(ended.has_value()) << "still running after a click on 종료";
  host = -1;
  EXPECT_EQ(*ended, 0);
}

INSTANTIATE_TEST_SUITE_P(Desktops, TrayPanelOnAShortScreen, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithATray" : "WithoutATray";
                         });

}  // namespace
}  // namespace orva
