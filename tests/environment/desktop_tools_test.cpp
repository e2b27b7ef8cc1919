// The desktop tools the whole-program tests look and click with, on an Xvfb of each test's own:
// a screenshot holds the exact colours of what is mapped, and its PNG carries a QR code that
// zbarimg reads back; the tray host owns the tray selection until it goes; windows are found by
// class name and title, mapped or not, where they lie, and a click reaches the window under it.
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "environment/private_x_server.h"
#include "environment/tray_host.h"
#include "environment/x_screenshot.h"
#include "environment/x_test_client.h"
#include "environment/xdotool.h"
#include "panel/zbar_read.h"
#include "platform/qr/qr_encoder.h"
#include "support/temp_dir.h"

#include <X11/Xutil.h>

namespace orva::x11::test {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 400;

// Gives each test a fresh X server, a client connection to it and a directory for its files, so
// windows and selections of one test can't show up in another.
class DesktopTools : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(server.displayName().empty()) << "Xvfb did not start";
    ASSERT_TRUE(client.connected());
  }

  // A window no window manager would move, named as a program names its windows.
  Window namedWindow(ScreenRect bounds, std::uint32_t rgb, const char* className,
                     const char* title) {
    const Window window = client.paintWindow(bounds, rgb);
    // The fields of XClassHint are not const, hence the casts; XSetClassHint only reads them to
    // set the property. The first field is the instance name, the second the class.
    XClassHint hint{const_cast<char*>(className), const_cast<char*>("Probe")};
    XSetClassHint(client.display(), window, &hint);
    XStoreName(client.display(), window, title);
    // Waits until the server has handled the requests above, so a tool on another connection finds
    // the window already named.
    XSync(client.display(), False);
    return window;
  }

  // Whether the selection has an owner within `patience`.
  bool trayOwned(bool owned, std::chrono::milliseconds patience) {
    const Atom tray = XInternAtom(client.display(), "_NET_SYSTEM_TRAY_S0", False);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // The owner is asked before the clock is read, so a patience of 0ms means exactly one look.
    while ((XGetSelectionOwner(client.display(), tray) != None) != owned) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // Members are built in this order and destroyed in reverse: the server has to run before the
  // client connects, and it outlasts the client's connection.
  PrivateXServer server{kScreenWidth, kScreenHeight};
  XTestClient client{server.displayName()};
  orva::test::TempDir dir;
};

TEST_F(DesktopTools, AScreenshotHoldsTheExactColoursOfWhatIsMapped) {
  client.paintWindow({100, 50, 40, 30}, 0x1D1A17);
  client.paintWindow({120, 60, 10, 10}, 0xEADFCF);  // above the first

  const auto shot = XScreenshot::take(server.displayName());
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->bounds(), (ScreenRect{0, 0, kScreenWidth, kScreenHeight}));
  EXPECT_EQ(shot->pixel({100, 50}), 0x1D1A17u);
  // A window's right and bottom edges are exclusive: 100 + 40 - 1 = 139 and 50 + 30 - 1 = 79.
  EXPECT_EQ(shot->pixel({139, 79}), 0x1D1A17u) << "the last pixel of the window";
  EXPECT_EQ(shot->pixel({125, 65}), 0xEADFCFu);
  EXPECT_NE(shot->pixel({140, 80}), 0x1D1A17u) << "past the window";
  EXPECT_DOUBLE_EQ(shot->shareOf(0xEADFCF, {120, 60, 10, 10}), 1.0);
  // The second window covers 10 × 10 = 100 of the first one's 40 × 30 = 1200 pixels, which leaves
  // 1100 / 1200 in the first colour.
  EXPECT_DOUBLE_EQ(shot->shareOf(0x1D1A17, {100, 50, 40, 30}), 1.0 - 100.0 / 1200.0);
  // The last column is 639, so an area that starts at 640 has no pixel on the screen and its share
  // is expected to be zero.
  EXPECT_DOUBLE_EQ(shot->shareOf(0xEADFCF, {kScreenWidth, 0, 5, 5}), 0.0) << "off the screen";
}

TEST_F(DesktopTools, AScreenshotPngCarriesACodeZbarReads) {
  const std::string text = "https://pair.orva.example/p#AQEAAQIDBAUGBwgJCgsMDQ4P";
  const auto code = QREncoder::encode(text).modules;
  ASSERT_TRUE(code.has_value());
  constexpr int kModule = 4;
  // A QR code needs a light margin four modules wide for readers to find it. With 4 pixels a
  // module that is 16 pixels a side, so a code of 25 modules would make a window of 25 * 4 + 2 *
  // 16 = 132 pixels.
  const int quiet = 4 * kModule;
  const int side = code->width * kModule + 2 * quiet;
  const Window paper = client.paintWindow({30, 20, side, side}, 0xFFFFFF);
  for (int row = 0; row < code->width; ++row) {
    for (int column = 0; column < code->width; ++column) {
      // The paper is white already, so only the dark modules are painted.
      if (!code->isDark(row, column)) continue;
      client.fill(paper, {quiet + column * kModule, quiet + row * kModule, kModule, kModule}, 0);
    }
  }

  const auto shot = XScreenshot::take(server.displayName());
  ASSERT_TRUE(shot.has_value());
  const auto png = dir / "code.png";
  ASSERT_TRUE(shot->savePng(png));
  // zbarimg ends each code it prints with a newline, which is why one is added to the expected
  // text.
  EXPECT_EQ(orva::test::zbarRead(png.string()), text + "\n");
}

TEST_F(DesktopTools, TheTrayHostOwnsTheTraySelectionUntilItGoes) {
  // Nobody may own the selection yet, or the check inside the block would prove nothing about the
  // host.
  ASSERT_FALSE(trayOwned(true, 0ms));
  {
    TrayHost tray(server.displayName(), dir / "trayer.out");
    ASSERT_TRUE(tray.ready());
    EXPECT_TRUE(trayOwned(true, 0ms));
  }
  // The block above has destroyed the host. The selection is given two seconds to lose its owner,
  // as the server handles the end of a client in its own time.
  EXPECT_TRUE(trayOwned(false, 2s)) << "trayer still runs";
}

TEST_F(DesktopTools, TheTrayHostIsNotReadyWithoutADisplay) {
  TrayHost tray(":9999", dir / "trayer.out");
  EXPECT_FALSE(tray.ready());
}

TEST_F(DesktopTools, WindowsAreFoundByClassAndTitleWhereTheyLie) {
  Xdotool xdotool(server.displayName());
  const Window shown = namedWindow({200, 100, 22, 22}, 0x336699, "orva-probe", "Probe window");
  const Window hidden = namedWindow({10, 10, 50, 50}, 0x336699, "orva-probe", "Hidden probe");
  // The window keeps its class and title when unmapped, so a search can still find it if it takes
  // in windows that aren't shown.
  XUnmapWindow(client.display(), hidden);
  XSync(client.display(), False);

  EXPECT_THAT(xdotool.windowsOfClass("orva-probe"), testing::ElementsAre(shown));
  // With the second argument set, the unmapped window counts too. The order of the two isn't part
  // of the expectation.
  EXPECT_THAT(xdotool.windowsOfClass("orva-probe", true),
              testing::UnorderedElementsAre(shown, hidden));
  EXPECT_THAT(xdotool.windowsTitled("^Probe window$"), testing::ElementsAre(shown));
  EXPECT_THAT(xdotool.windowsOfClass("orva-nothing"), testing::IsEmpty());
  EXPECT_EQ(xdotool.geometry(static_cast<Xdotool::WindowID>(shown)),
            (ScreenRect{200, 100, 22, 22}));
  EXPECT_EQ(xdotool.geometry(0x7FFFFF), std::nullopt) << "no such window";
}

TEST_F(DesktopTools, AClickReachesTheWindowUnderThePoint) {
  Xdotool xdotool(server.displayName());
  const Window target = namedWindow({300, 200, 40, 40}, 0x336699, "orva-probe", "Target");
  // The server sends button presses only to clients that asked for them, so this selection, and
  // the sync after it, must come before the click.
  XSelectInput(client.display(), target, ButtonPressMask);
  XSync(client.display(), False);

  ASSERT_TRUE(xdotool.click({311, 215}));
  XEvent event{};
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  // XCheckWindowEvent returns at once when there is no such event, which lets the loop keep its
  // own deadline instead of blocking for good.
  while (!XCheckWindowEvent(client.display(), target, ButtonPressMask, &event)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the click never came";
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(event.xbutton.button, 1u);
  // Event coordinates count from the window's own corner: 311 - 300 = 11 here and 215 - 200 = 15
  // below.
  EXPECT_EQ(event.xbutton.x, 11);
  EXPECT_EQ(event.xbutton.y, 15);
}

}  // namespace
}  // namespace orva::x11::test
