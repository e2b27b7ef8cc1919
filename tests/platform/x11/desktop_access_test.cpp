#include "platform/x11/desktop_access.h"

#include <gtest/gtest.h>

#include "environment/private_x_server.h"

namespace orva::x11 {
namespace {

// What the host may do is asked of the X server itself: a server without XTEST can be watched
// but not controlled.
TEST(DesktopAccess, AsksTheServerWhetherItCanBeWatchedAndControlled) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    bool postsInput;
  };
  const Case cases[] = {
      {"WithXTest", {}, true},
      {"WithoutXTest", {"-extension", "XTEST"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::PrivateXServer server(320, 240, 24, c.arguments);
    ASSERT_FALSE(server.displayName().empty());
    EXPECT_TRUE(DesktopAccess::canCapture(server.displayName()));
    EXPECT_EQ(DesktopAccess::canPostInput(server.displayName()), c.postsInput);
  }
}

TEST(DesktopAccess, NoServerCanBeNeitherWatchedNorControlled) {
  EXPECT_FALSE(DesktopAccess::canCapture(":65000"));
  EXPECT_FALSE(DesktopAccess::canPostInput(":65000"));
}

}  // namespace
}  // namespace orva::x11
