#include "platform/x11/screen_saver_suspension.h"

#include <gmock/gmock.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "environment/x_screen_saver_watch.h"

namespace orva::x11 {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSuspendedMark = "screen saver stayed off while suspended";

TEST(ScreenSaverSuspensionTest, AServerThatCannotSuspendItsSaverIsATypedError) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> xvfbArguments;  // none: no server at all
    X11Error::Kind expected;
  };
  const Case cases[] = {
      {"no server", std::nullopt, X11Error::Kind::noDisplay},
      {"no MIT-SCREEN-SAVER", std::vector<std::string>{"-extension", "MIT-SCREEN-SAVER"},
       X11Error::Kind::missingExtension},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<test::PrivateXServer> server;
    std::string display = ":65000";  // a display number no server of this machine uses
    if (c.xvfbArguments) {
      server = std::make_unique<test::PrivateXServer>(640, 480, 24, *c.xvfbArguments);
      ASSERT_FALSE(server->displayName().empty()) << "Xvfb did not start";
      display = server->displayName();
    }
    const auto begun = ScreenSaverSuspension::begin(display);
    ASSERT_TRUE(std::holds_alternative<X11Error>(begun));
    EXPECT_EQ(std::get<X11Error>(begun).kind, c.expected) << std::get<X11Error>(begun).description;
  }
}

// The server ends a suspension with the connection that made it, so a host that is killed while
// a phone watches leaves the user's screen saver working.
TEST(ScreenSaverSuspensionTest, AKilledHostLeavesTheScreenSaverRunning) {
  test::PrivateXServer server(640, 480, 24);
  ASSERT_FALSE(server.displayName().empty()) << "Xvfb did not start";
  test::XScreenSaverWatch watch(server.displayName());
  ASSERT_TRUE(watch.connected());

  const auto run = orva::test::runTestInChild("ScreenSaverSuspensionChild.SuspendsAndIsKilled",
                                              {{"DISPLAY", server.displayName()}});
  ASSERT_EQ(run.status, 128 + SIGKILL) << run.output;
  ASSERT_THAT(run.output, testing::HasSubstr(kSuspendedMark));
  // The child set a timeout of 1 s; the server counts idle time from the suspension's end.
  EXPECT_TRUE(watch.turnsOnWithin(3s));
}

TEST(ScreenSaverSuspensionChild, SuspendsAndIsKilled) {
  if (!orva::test::isTestChild()) GTEST_SKIP() << "runs in a child of ScreenSaverSuspensionTest";
  test::XScreenSaverWatch watch(std::getenv("DISPLAY"));
  ASSERT_TRUE(watch.connected());
  watch.startAfterIdle(1s);
  auto begun = ScreenSaverSuspension::begin();  // DISPLAY
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ScreenSaverSuspension>>(begun))
      << std::get<X11Error>(begun).description;
  ASSERT_TRUE(watch.staysOffFor(1500ms));
  std::printf("%s\n", kSuspendedMark);
  std::fflush(stdout);
  // Dies the way a crash does: no destructor gives the screen saver back.
  ::raise(SIGKILL);
}

}  // namespace
}  // namespace orva::x11
