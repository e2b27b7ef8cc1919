// The move into place, end to end: a signed build 50 unpacked in ~/Downloads/orva-host starts,
// asks with its real alert on an X server of the test's own, and on "옮기기" copies itself into
// the applications folder, puts the download in the Trash and restarts from the new place; on
// "나중에" it remembers the refusal and asks nothing at the next start. The machine's /opt is
// never touched: the test runs in a mount namespace of its own with a tmpfs over /opt.
#include <gmock/gmock.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "environment/private_session_bus.h"
#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "environment/xdotool.h"
#include "host_bundle.h"
#include "host_lines.h"
#include "install/bundle_info.h"
#include "install/signing_key_file.h"
#include "install/update_client.h"
#include "platform/net/loopback.h"
#include "platform/process/process_look.h"
#include "platform/settings/settings.h"
#include "support/temp_dir.h"
#include "support/test_signing_key.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

[[maybe_unused]] testing::Environment* const kMoveKeyring =
    testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

enum class OptFolder { writable, readOnly };

// Whether `process` is in the mount namespace of the calling thread.
bool seesTheMountsOfThisThread(pid_t process) {
  std::error_code ownError;
  std::error_code itsError;
  const auto own = fs::read_symlink("/proc/thread-self/ns/mnt", ownError);
  const auto its =
      fs::read_symlink(fs::path("/proc") / std::to_string(process) / "ns" / "mnt", itsError);
  return !ownError && !itsError && own == its;
}

class MoveIntoPlace : public testing::Test {
 protected:
  void SetUp() override {
    const auto keyFile = test::testSigningKeyFile();
    if (!keyFile) GTEST_SKIP() << "only the test build (ORVA_TEST_SIGNING) pins a key to sign with";
    if (::geteuid() != 0) GTEST_SKIP() << "a tmpfs over /opt takes root";
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    display = std::make_unique<x11::test::PrivateXServer>(800, 600);
    const auto key = SigningKeyFile::read(*keyFile);
    ASSERT_TRUE(key) << "the test build's key is missing";
    signingKey = *key;
    settings().set("listenPort", test::unusedLoopbackPort());
  }

  void TearDown() override {
    test::endProcesses([this] { return copiesRunning(); });
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  // This thread (which starts the program) and its children see a tmpfs of their own at /opt.
  void privateOpt(OptFolder opt) {
    ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(::mount("tmpfs", "/opt", "tmpfs", 0, "mode=0755"), 0) << std::strerror(errno);
    if (opt == OptFolder::readOnly) {
      ASSERT_EQ(::mount(nullptr, "/opt", nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
  }

  void makeBundle(const fs::path& bundle, const std::string& build) {
    test::makeHostBundle(ORVA_HOST_PROGRAM, bundle, {.build = build}, signingKey);
  }

  // An autostart entry for the download's launcher, as the user's switch writes it.
  void loginItemOn() { test::writeHostLoginItem(autostartFile(), download / "orva-host"); }

  pid_t start() {
    auto environment = test::hostEnvironment(home.path(), display->displayName());
    environment["XDG_DATA_HOME"] = (home / "data").string();
    const pid_t host =
        test::startProcess({(download / "orva-host").string()}, environment, -1, home / "host.out");
    lines.follow(host);
    return host;
  }

  // Waits for the alert and answers it from the keyboard: Return takes the default button.
  void answer(const std::vector<std::string>& keys) {
    x11::test::Xdotool xdotool{display->displayName()};
    std::vector<x11::test::Xdotool::WindowID> windows;
    ASSERT_TRUE(test::waitUntil(
        [&] {
          // The box is the program's window besides the panel, which has a title of its own.
          const auto panels = xdotool.windowsTitled("^ORVA for Mac$");
          windows.clear();
          for (const auto window : xdotool.windowsOfClass("orva-host")) {
            if (std::find(panels.begin(), panels.end(), window) == panels.end()) {
              windows.push_back(window);
            }
          }
          return !windows.empty();
        },
        60s))
        << log();
    std::this_thread::sleep_for(500ms);
    // Pointer and keyboard to the box: a click on its text gives it the keyboard, then the keys.
    const auto box = xdotool.geometry(windows.back());
    ASSERT_TRUE(box);
    std::vector<std::string> arguments{
        "mousemove", "--sync", std::to_string(box->x + 20), std::to_string(box->y + 20),
        "click",     "1"};
    for (const auto& key : keys) {
      arguments.insert(arguments.end(), {"key", "--delay", "100", key});
    }
    ::setenv("DISPLAY", display->displayName().c_str(), 1);
    ASSERT_EQ(UpdateClient::run("/usr/bin/xdotool", arguments), 0) << log();
  }

  // The copies in this thread's mount namespace, where /opt is the test's tmpfs: one running from
  // the machine's own /opt/orva-host (a developer's) is none of the test's, to read or to end.
  std::vector<pid_t> copiesRunning() const {
    auto copies = test::hostCopiesUnder({home.path(), "/opt/orva-host"});
    std::erase_if(copies, [](pid_t copy) { return !seesTheMountsOfThisThread(copy); });
    return copies;
  }

  Settings settings() const { return Settings(test::hostSettingsFile(home.path())); }
  // What the copies have logged, then what the ones the test started wrote on their output.
  std::string log() { return lines.text() + test::hostFileText(home / "host.out"); }
  fs::path autostartFile() const { return test::hostAutostartFile(home.path()); }
  std::optional<std::vector<std::string>> launcherIn(const fs::path& file) const {
    return test::desktopEntryCommand(file);
  }

  test::TempDir home;
  test::HostLines lines{test::hostLogFile(home.path()), [this] { return copiesRunning(); }};
  fs::path download = home / "Downloads" / "orva-host";
  Bytes signingKey;
  std::unique_ptr<x11::test::PrivateXServer> display;
};

class MoveIntoPlaceAnswered : public MoveIntoPlace,
                              public testing::WithParamInterface<OptFolder> {};

TEST_P(MoveIntoPlaceAnswered, MoveCopiesTrashesTheDownloadAndRestartsFromThePlace) {
  const auto opt = GetParam();
  privateOpt(opt);
  const fs::path place =
      opt == OptFolder::writable ? fs::path("/opt/orva-host") : home / ".local/opt/orva-host";
  makeBundle(download, "50");
  loginItemOn();
  start();
  answer({"Return"});

  ASSERT_TRUE(
      test::waitUntil([&] { return log().find("now running from") != std::string::npos; }, 90s))
      << log();
  EXPECT_THAT(log(), testing::HasSubstr("now running from " + place.string() + " (moved from " +
                                        download.string() + ")"));
  EXPECT_EQ(BundleInfo::of(place).build, "50");
  EXPECT_FALSE(fs::exists(download));
  EXPECT_TRUE(fs::exists(home / "data/Trash/files/orva-host/Info.json"));
  EXPECT_TRUE(fs::exists(home / "data/Trash/info/orva-host.trashinfo"));
  const auto launcher = std::vector<std::string>{(place / "orva-host").string()};
  EXPECT_EQ(launcherIn(home / "data/applications/orva-host.desktop"), launcher);
  EXPECT_TRUE(test::waitUntil([&] { return launcherIn(autostartFile()) == launcher; }, 10s));
  EXPECT_EQ(settings().value("install.movedFrom"), std::nullopt);
  // The copy that runs now runs from the place.
  const auto running = copiesRunning();
  ASSERT_EQ(running.size(), 1u) << log();
  EXPECT_EQ(ProcessLook::executableOf(running.front()), place / "orva-host");
}

INSTANTIATE_TEST_SUITE_P(Opt, MoveIntoPlaceAnswered,
                         testing::Values(OptFolder::writable, OptFolder::readOnly),
                         [](const auto& info) {
                           return info.param == OptFolder::writable ? "WritableOpt" : "ReadOnlyOpt";
                         });

TEST_F(MoveIntoPlace, LaterIsRememberedAndTheNextStartAsksNothing) {
  privateOpt(OptFolder::writable);
  makeBundle(download, "50");
  const pid_t first = start();
  answer({"Tab", "space"});
  const auto key = "move\t50\t" + download.string();
  ASSERT_TRUE(test::waitUntil(
      [&] {
        const auto declined = settings().value("install.moveDeclined");
        return declined && declined->is_array() && declined->size() == 1 && (*declined)[0] == key;
      },
      30s))
      << log();
  ::kill(first, SIGTERM);
  test::waitForExit(first);

  start();
  ASSERT_TRUE(
      test::waitUntil([&] { return log().find("declined here before") != std::string::npos; }, 60s))
      << log();
  EXPECT_FALSE(fs::exists("/opt/orva-host"));
  EXPECT_TRUE(fs::exists(download));
}

}  // namespace
}  // namespace orva
