#include "platform/x11/x11_desktop_actions.h"

#include <xcb/xcb.h>
#include "platform/x11/xcb_xkb.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <string>

#include "environment/private_x_server.h"
#include "environment/x_input_recorder.h"

namespace orva::x11 {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Event = test::XInputRecorder::Event;

// The desktop actions against a recording client that plays the window manager, on an X server
// of each test's own (a window manager and keyboard layouts are the server's whole state).
class X11DesktopActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<test::PrivateXServer>();
    ASSERT_FALSE(server->displayName().empty()) << "Xvfb did not start";
    windowManager = std::make_unique<test::XInputRecorder>(server->displayName(), true);
    ASSERT_TRUE(windowManager->ready());
    actions = std::make_unique<X11DesktopActions>(server->displayName());
  }

  // Claims the hints an EWMH window manager handles, with three workspaces.
  void offerWorkspacesAndShowDesktop(std::uint32_t current, std::uint32_t showing) {
    windowManager->setRootProperty(
        "_NET_SUPPORTED", "ATOM",
        {windowManager->atom("_NET_CURRENT_DESKTOP"), windowManager->atom("_NET_SHOWING_DESKTOP"),
         windowManager->atom("_NET_NUMBER_OF_DESKTOPS")});
    windowManager->setRootProperty("_NET_NUMBER_OF_DESKTOPS", "CARDINAL", {3});
    windowManager->setRootProperty("_NET_CURRENT_DESKTOP", "CARDINAL", {current});
    windowManager->setRootProperty("_NET_SHOWING_DESKTOP", "CARDINAL", {showing});
  }

  // The client messages the window manager received, as "name value".
  std::vector<std::string> requests(std::size_t count) {
    std::vector<std::string> seen;
    for (const Event& event : windowManager->waitForCount(count, {Event::Kind::clientMessage})) {
      const std::string name =
          event.detail == windowManager->atom("_NET_SHOWING_DESKTOP")   ? "showing desktop"
          : event.detail == windowManager->atom("_NET_CURRENT_DESKTOP") ? "current desktop"
                                                                        : "other";
      seen.push_back(name + " " + std::to_string(event.data[0]));
    }
    return seen;
  }

  // How many keyboard groups the server says the core keyboard has.
  int keyboardGroups() const {
    xcb_connection_t* connection = xcb_connect(server->displayName().c_str(), nullptr);
    std::free(xcb_xkb_use_extension_reply(
        connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, 0), nullptr));
    auto* controls = xcb_xkb_get_controls_reply(
        connection, xcb_xkb_get_controls(connection, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    const int groups = controls ? controls->numGroups : 0;
    std::free(controls);
    xcb_disconnect(connection);
    return groups;
  }

  std::unique_ptr<test::PrivateXServer> server;
  std::unique_ptr<test::XInputRecorder> windowManager;
  std::unique_ptr<X11DesktopActions> actions;
};

TEST_F(X11DesktopActionsTest, AsksTheWindowManagerToShowTheDesktopOrTheWindowsAgain) {
  offerWorkspacesAndShowDesktop(1, 0);
  EXPECT_TRUE(actions->toggleShowDesktop());
  EXPECT_THAT(requests(1), ElementsAre("showing desktop 1"));
  windowManager->take();
  windowManager->setRootProperty("_NET_SHOWING_DESKTOP", "CARDINAL", {1});
  EXPECT_TRUE(actions->toggleShowDesktop());
  EXPECT_THAT(requests(1), ElementsAre("showing desktop 0"));
}

TEST_F(X11DesktopActionsTest, SwitchesToTheNeighbouringWorkspaceAndStopsAtTheEdges) {
  offerWorkspacesAndShowDesktop(1, 0);
  EXPECT_TRUE(actions->switchWorkspace(-1));
  EXPECT_TRUE(actions->switchWorkspace(1));
  EXPECT_THAT(requests(2), ElementsAre("current desktop 0", "current desktop 2"));
  windowManager->take();
  windowManager->setRootProperty("_NET_CURRENT_DESKTOP", "CARDINAL", {2});
  EXPECT_TRUE(actions->switchWorkspace(1));
  windowManager->setRootProperty("_NET_CURRENT_DESKTOP", "CARDINAL", {0});
  EXPECT_TRUE(actions->switchWorkspace(-1));
  EXPECT_THAT(windowManager->take(), IsEmpty());
}

TEST_F(X11DesktopActionsTest, WithoutAWindowManagerNothingCanBeAsked) {
  EXPECT_FALSE(actions->toggleShowDesktop());
  EXPECT_FALSE(actions->switchWorkspace(1));
}

TEST_F(X11DesktopActionsTest, SwitchesThroughTheKeyboardLayoutsAndBackToTheFirst) {
  const std::string command =
      "setxkbmap -display " + server->displayName() + " -layout us,kr >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "setxkbmap is not installed";
  // Xvfb takes the layouts' names but keeps a keymap of one group, which no client can switch.
  if (keyboardGroups() < 2) GTEST_SKIP() << "the server keeps a single keyboard group";
  EXPECT_EQ(actions->selectNextInputSource(), "Korean");
  EXPECT_EQ(actions->selectNextInputSource(), "English (US)");
}

TEST_F(X11DesktopActionsTest, ASingleLayoutIsSelectedAgain) {
  EXPECT_EQ(actions->selectNextInputSource(), "English (US)");
}

TEST(X11DesktopActionsWithoutServerTest, FailsQuietlyWhenNoServerAnswers) {
  X11DesktopActions actions(":193");
  EXPECT_FALSE(actions.toggleShowDesktop());
  EXPECT_FALSE(actions.switchWorkspace(1));
  EXPECT_FALSE(actions.selectNextInputSource());
}

}  // namespace
}  // namespace orva::x11
