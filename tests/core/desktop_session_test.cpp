// What the desktop session's environment finds of the X server it runs on: whether the phone's
// pictures can be taken and whether its input can reach the desktop.
#include <gmock/gmock.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop_session.h"
#include "environment/private_x_server.h"
#include "platform/dispatch/clock.h"

namespace orva {
namespace {

// DISPLAY names the server for as long as it lives; the one before comes back after.
class DisplayNamed {
 public:
  explicit DisplayNamed(const std::string& name) {
    if (const char* before = std::getenv("DISPLAY")) before_ = before;
    setenv("DISPLAY", name.c_str(), 1);
  }
  ~DisplayNamed() {
    if (before_) {
      setenv("DISPLAY", before_->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
  }
  DisplayNamed(const DisplayNamed&) = delete;
  DisplayNamed& operator=(const DisplayNamed&) = delete;

 private:
  std::optional<std::string> before_;
};

struct DesktopCase {
  const char* name;
  std::vector<std::string> serverArguments;
  bool inputReaches;
  friend void PrintTo(const DesktopCase& tc, std::ostream* out) { *out << tc.name; }
};

class DesktopSessionOn : public testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopSessionOn, TellsWhetherThePhonesInputCanReachTheDesktop) {
  x11::test::PrivateXServer server(640, 480, 24, GetParam().serverArguments);
  ASSERT_FALSE(server.displayName().empty()) << "Xvfb did not start";
  const DisplayNamed display(server.displayName());
  const auto environment = DesktopSession::environment(systemClock());
  EXPECT_TRUE(environment.desktop->displays().captureAllowed());
  EXPECT_EQ(environment.desktop->inputAllowed(), GetParam().inputReaches);
}

INSTANTIATE_TEST_SUITE_P(Servers, DesktopSessionOn,
                         testing::Values(DesktopCase{"Xvfb", {}, true},
                                         DesktopCase{
                                             "XvfbWithoutXtest", {"-extension", "XTEST"}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
