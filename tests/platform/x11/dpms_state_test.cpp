#include "platform/x11/dpms_state.h"

#include <gmock/gmock.h>

#include <cstdlib>

#include "environment/private_x_server.h"

namespace orva::x11 {
namespace {

using Level = DpmsState::Level;

struct MonitorCase {
  DpmsState state;
  bool off;
};

TEST(DpmsStateTest, OnlyPowerSavingThatIsOnAndHasLoweredTheLevelMeansTheMonitorIsOff) {
  const MonitorCase cases[] = {
      {{.capable = true, .enabled = true, .level = Level::on}, false},
      {{.capable = true, .enabled = true, .level = Level::standby}, true},
      {{.capable = true, .enabled = true, .level = Level::suspend}, true},
      {{.capable = true, .enabled = true, .level = Level::off}, true},
      // Some servers still report the last level after power saving was switched off.
      {{.capable = true, .enabled = false, .level = Level::off}, false},
      {{.capable = false, .enabled = true, .level = Level::off}, false},
      {{}, false},
  };
  for (const MonitorCase& c : cases) {
    EXPECT_EQ(c.state.monitorOff(), c.off)
        << "capable " << c.state.capable << ", enabled " << c.state.enabled << ", level "
        << static_cast<int>(c.state.level);
  }
}

TEST(DpmsStateTest, AServerThatCannotBeReachedIsAnErrorAndNoMonitorOff) {
  // A display number no server of this machine uses.
  const std::string nowhere = ":65000";
  const auto state = DpmsState::read(nowhere);
  ASSERT_TRUE(std::holds_alternative<X11Error>(state));
  EXPECT_EQ(std::get<X11Error>(state).kind, X11Error::Kind::noDisplay);
  EXPECT_FALSE(DpmsState::monitorOffNow(nowhere));
}

// Xvfb drives no monitor and has no DPMS, even when asked for the extension.
TEST(DpmsStateTest, AServerWithoutPowerSavingNeverHasItsMonitorOff) {
  test::PrivateXServer server(640, 480, 24, {"+extension", "DPMS"});
  ASSERT_FALSE(server.displayName().empty()) << "Xvfb did not start";
  const auto state = DpmsState::read(server.displayName());
  ASSERT_TRUE(std::holds_alternative<DpmsState>(state));
  EXPECT_FALSE(std::get<DpmsState>(state).capable);
  EXPECT_FALSE(std::get<DpmsState>(state).monitorOff());
  EXPECT_FALSE(DpmsState::monitorOffNow(server.displayName()));
}

}  // namespace
}  // namespace orva::x11
