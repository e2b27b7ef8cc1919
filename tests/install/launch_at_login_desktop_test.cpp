// The autostart entry as the desktop session reads it: GLib's GDesktopAppInfo loads it and starts
// what it names, which must be this copy's launcher and nothing else, whatever its path holds.
#include <gio/gdesktopappinfo.h>
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "install/launch_at_login.h"
#include "platform/desktop_entry.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

struct FolderCase {
  const char* name;
  const char* folder;  // the folder the copy lies in
};

class DesktopReaderTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    // No session bus: GLib would announce the launch on it, or start one of its own.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) savedBus_ = bus;
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    if (savedBus_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", savedBus_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }

  // A launcher that writes down how many arguments it got and the path it was started by.
  std::filesystem::path makeLauncher(const std::filesystem::path& folder) const {
    std::filesystem::create_directories(folder);
    const auto launcher = folder / "orva-host";
    std::ofstream(launcher) << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$0\" > '" << report().string()
                            << "'\n";
    std::filesystem::permissions(launcher, std::filesystem::perms::owner_all);
    return launcher;
  }
  std::filesystem::path report() const { return root / "report"; }

  test::TempDir root;

 private:
  std::optional<std::string> savedBus_;
};

class ReadByTheDesktop : public DesktopReaderTest,
                         public testing::WithParamInterface<FolderCase> {};

void keepPid(GDesktopAppInfo*, GPid pid, gpointer data) { *static_cast<GPid*>(data) = pid; }

TEST_P(ReadByTheDesktop, StartsTheLauncherWithNoFurtherArgument) {
  const auto launcher = makeLauncher(root / GetParam().folder);
  ASSERT_TRUE(LaunchAtLogin::setFor(true, launcher));

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(LaunchAtLogin::entryFile().c_str());
  ASSERT_NE(info, nullptr) << "GLib refused the entry";
  EXPECT_TRUE(g_desktop_app_info_get_boolean(info, "X-GNOME-Autostart-enabled"));
  GPid pid = 0;
  GError* error = nullptr;
  const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
      info, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, keepPid, &pid, &error);
  g_object_unref(info);
  ASSERT_TRUE(launched) << (error ? error->message : "");
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::stringstream written;
  written << std::ifstream(report()).rdbuf();
  EXPECT_EQ(written.str(), "0\n" + launcher.string());
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ReadByTheDesktop,
    testing::Values(FolderCase{"Blank", "my apps"}, FolderCase{"DoubleQuote", "say \"hi\""},
                    FolderCase{"Dollar", "$HOME"}, FolderCase{"Backtick", "`false`"},
                    FolderCase{"Backslash", "back\\slash"}, FolderCase{"Korean", "다운로드"},
                    FolderCase{"All", "a b\"c$d`e\\f 다운로드"}),
    [](const auto& info) { return std::string(info.param.name); });

// GLib looks for the program before it turns the command line's "%%" into "%", so it refuses
// every entry whose program path holds one: such a copy is not switched on, and says why.
TEST_F(DesktopReaderTest, APathWithAPercentSignIsRefusedForTheDesktopCouldNotStartIt) {
  const auto launcher = makeLauncher(root / "100%");
  DesktopEntry quoted;
  quoted.set("Type", "Application");
  quoted.setExec({launcher.string()});
  ASSERT_FALSE(quoted.write(root / "quoted.desktop"));
  EXPECT_EQ(g_desktop_app_info_new_from_filename((root / "quoted.desktop").c_str()), nullptr)
      << "GLib now reads it: the refusal below can go";

  test::LogCapture log;
  EXPECT_FALSE(LaunchAtLogin::setFor(true, launcher));
  EXPECT_FALSE(std::filesystem::exists(LaunchAtLogin::entryFile()));
  EXPECT_THAT(log.messages(LogCategory::app),
              testing::ElementsAre("launch at login on failed: the desktop cannot start a "
                                   "program whose path holds a percent sign"));
}

}  // namespace
}  // namespace orva
