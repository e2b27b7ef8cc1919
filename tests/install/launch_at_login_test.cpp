// Whether the host starts at login, read from the user's XDG autostart folder.
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>

#include "install/launch_at_login.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

struct EntryCase {
  const char* name;
  std::optional<std::string> entry;  // none: no file
  bool enabled;
  friend void PrintTo(const EntryCase& tc, std::ostream* out) { *out << tc.name; }
};

class LaunchAtLoginEntry : public testing::TestWithParam<EntryCase> {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", home.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
  test::TempDir home;
};

TEST_P(LaunchAtLoginEntry, IsEnabledWhileItIsThereAndNotSwitchedOff) {
  if (GetParam().entry) {
    std::filesystem::create_directories(home / "autostart");
    std::ofstream(home / "autostart" / "orva-host.desktop") << *GetParam().entry;
  }
  EXPECT_EQ(LaunchAtLogin::enabled(), GetParam().enabled);
  EXPECT_FALSE(LaunchAtLogin::set(true)) << "this build writes no entry";
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LaunchAtLoginEntry,
    testing::Values(
        EntryCase{"None", std::nullopt, false},
        EntryCase{"Present", "[Desktop Entry]\nType=Application\nExec=\"/opt/orva/orva-host\"\n",
                  true},
        EntryCase{"Hidden", "[Desktop Entry]\nType=Application\nHidden=true\n", false},
        EntryCase{"SwitchedOffInGnome",
                  "[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=false\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
