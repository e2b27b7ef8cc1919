// Starting the host at login through the user's XDG autostart folder.
#include "install/launch_at_login.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/desktop_entry.h"
#include "support/log_capture.h"
#include "support/read_only_mount.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

constexpr const char* kLauncher = "/opt/orva-host/orva-host";

class LaunchAtLoginTest : public testing::Test {
 protected:
  void SetUp() override { setenv("XDG_CONFIG_HOME", config.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

  std::filesystem::path entryFile() const { return config / "autostart" / "orva-host.desktop"; }
  void writeEntry(const std::string& text) const {
    std::filesystem::create_directories(entryFile().parent_path());
    std::ofstream(entryFile()) << text;
  }

  test::TempDir config;
};

TEST_F(LaunchAtLoginTest, TheEntryLiesInTheAutostartFolderOfTheConfigurationHome) {
  EXPECT_EQ(LaunchAtLogin::entryFile(), entryFile());
}

TEST_F(LaunchAtLoginTest, SwitchingOnWritesAnEntryThatRunsThisCopysLauncher) {
  ASSERT_TRUE(LaunchAtLogin::setFor(true, kLauncher));
  EXPECT_TRUE(LaunchAtLogin::enabledFor(kLauncher));

  std::error_code error;
  const auto entry = DesktopEntry::read(entryFile(), error);
  ASSERT_TRUE(entry) << error.message();
  EXPECT_EQ(entry->value("Type"), "Application");
  EXPECT_EQ(entry->value("Name"), "ORVA");
  EXPECT_EQ(entry->value("X-GNOME-Autostart-enabled"), "true");
  EXPECT_THAT(entry->execArguments(), testing::Optional(testing::ElementsAre(kLauncher)));
}

TEST_F(LaunchAtLoginTest, SwitchingOffRemovesTheEntryAndIsDoneWhenThereIsNone) {
  ASSERT_TRUE(LaunchAtLogin::setFor(true, kLauncher));
  EXPECT_TRUE(LaunchAtLogin::setFor(false, kLauncher));
  EXPECT_FALSE(std::filesystem::exists(entryFile()));
  EXPECT_FALSE(LaunchAtLogin::enabledFor(kLauncher));
  EXPECT_TRUE(LaunchAtLogin::setFor(false, kLauncher)) << "nothing to remove is no failure";
}

TEST_F(LaunchAtLoginTest, SwitchingOnReplacesAnotherCopysEntry) {
  ASSERT_TRUE(LaunchAtLogin::setFor(true, "/home/u/Downloads/orva-host/orva-host"));
  EXPECT_FALSE(LaunchAtLogin::enabledFor(kLauncher));
  ASSERT_TRUE(LaunchAtLogin::setFor(true, kLauncher));
  EXPECT_TRUE(LaunchAtLogin::enabledFor(kLauncher));
}

TEST_F(LaunchAtLoginTest, ACopyOutsideABundleIsStartedAsTheProgramItRuns) {
  // The tests run from the build tree, which is no bundle.
  const auto program = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(LaunchAtLogin::launcher(), program);
  ASSERT_TRUE(LaunchAtLogin::set(true));
  EXPECT_TRUE(LaunchAtLogin::enabled());
  EXPECT_TRUE(LaunchAtLogin::enabledFor(program));
  ASSERT_TRUE(LaunchAtLogin::set(false));
  EXPECT_FALSE(LaunchAtLogin::enabled());
}

struct EntryCase {
  const char* name;
  std::optional<std::string> entry;  // none: no file
  bool enabled;
  friend void PrintTo(const EntryCase& tc, std::ostream* out) { *out << tc.name; }
};

class LaunchAtLoginEntry : public LaunchAtLoginTest,
                           public testing::WithParamInterface<EntryCase> {};

TEST_P(LaunchAtLoginEntry, IsEnabledOnlyWhileItIsOnAndRunsThisCopy) {
  if (GetParam().entry) writeEntry(*GetParam().entry);
  EXPECT_EQ(LaunchAtLogin::enabledFor(kLauncher), GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LaunchAtLoginEntry,
    testing::Values(
        EntryCase{"None", std::nullopt, false},
        EntryCase{"Quoted",
                  "[Desktop Entry]\nType=Application\nExec=\"/opt/orva-host/orva-host\"\n", true},
        EntryCase{"UnquotedWithAnArgument",
                  "[Desktop Entry]\nExec=/opt/orva-host/./orva-host --quiet\n", true},
        EntryCase{"Hidden", "[Desktop Entry]\nHidden=true\nExec=/opt/orva-host/orva-host\n", false},
        EntryCase{"SwitchedOffInGnome",
                  "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"
                  "Exec=/opt/orva-host/orva-host\n",
                  false},
        EntryCase{"AnotherCopy",
                  "[Desktop Entry]\nExec=\"/home/u/Downloads/orva-host/orva-host\"\n", false},
        EntryCase{"NoExec", "[Desktop Entry]\nType=Application\n", false},
        EntryCase{"ExecOfAnotherGroup",
                  "[Desktop Entry]\nType=Application\n[Desktop Action x]\n"
                  "Exec=/opt/orva-host/orva-host\n",
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// As root every folder passes access(): the folder is made read-only by a mount instead.
TEST_F(LaunchAtLoginTest, AFolderThatCannotBeWrittenFailsWithTheLogLineOfItsDirection) {
  const std::string reason = std::generic_category().message(EROFS);
  struct Case {
    bool on;
    bool entryBefore;
    const char* word;
  };
  for (const Case c : {Case{true, false, "on"}, Case{false, true, "off"}}) {
    SCOPED_TRACE(c.word);
    std::filesystem::create_directories(entryFile().parent_path());
    if (c.entryBefore) {
      ASSERT_TRUE(LaunchAtLogin::setFor(true, kLauncher));
    }
    test::LogCapture log;
    {
      test::ReadOnlyMount readOnly(entryFile().parent_path());
      EXPECT_FALSE(LaunchAtLogin::setFor(c.on, kLauncher));
      EXPECT_EQ(LaunchAtLogin::enabledFor(kLauncher), c.entryBefore) << "nothing changed";
    }
    EXPECT_THAT(
        log.messages(LogCategory::app),
        testing::ElementsAre(std::string("launch at login ") + c.word + " failed: " + reason));
    EXPECT_TRUE(log.contains(LogCategory::app, LogLevel::error,
                             std::string("launch at login ") + c.word + " failed: " + reason));
    std::filesystem::remove(entryFile());
  }
}

}  // namespace
}  // namespace orva
