// An update of the orva-host program on a user's machine, end to end: a quitting copy (a child of
// this test, which never reaps it) installs build 58 over build 57 in ~/.local/opt/orva-host,
// starts the relaunch helper and the update watcher from the replaced copy, and exits. Then either
// 58 starts and confirms itself, or 58 never starts and the watcher puts 57 back. This test takes
// in the processes left behind (it is their subreaper), reads the watcher's status, and ends every
// copy it caused by its id.
#include <gmock/gmock.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/update_install_parts.h"
#include "environment/private_session_bus.h"
#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "host_bundle.h"
#include "host_lines.h"
#include "install/bundle_info.h"
#include "install/signing_key_file.h"
#include "install/update_client.h"
#include "install/update_installer.h"
#include "platform/app_identity.h"
#include "platform/net/loopback.h"
#include "platform/process/process_look.h"
#include "platform/settings/settings.h"
#include "support/temp_dir.h"
#include "support/test_signing_key.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The quitting copy runs as a child of this program and must use the keyring the test started,
// not start one of its own.
[[maybe_unused]] testing::Environment* const kKeyring =
    test::isTestChild() ? nullptr
                        : testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

constexpr const char* kDownloadVariable = "ORVA_E2E_UPDATE_DOWNLOAD";
constexpr const char* kPlaceVariable = "ORVA_E2E_UPDATE_PLACE";
constexpr const char* kReportVariable = "ORVA_E2E_UPDATE_REPORT";

// What the quitting copy of the host does once its update is staged: install, start the relaunch
// helper and the watcher, end. Runs only as the child the tests below start.
TEST(UpdateInstallQuittingCopy, InstallsStartsTheHelperAndTheWatcherAndEnds) {
  if (!test::isTestChild()) GTEST_SKIP() << "run by the update tests as their quitting copy";
  const fs::path download = std::getenv(kDownloadVariable);
  const fs::path place = std::getenv(kPlaceVariable);
  const fs::path report = std::getenv(kReportVariable);
  Settings settings(Settings::defaultFile());
  const auto installed = UpdateInstaller::install(
      download, place,
      UpdateInstallParts::thisMachine(&settings, std::chrono::system_clock::now()));
  ASSERT_TRUE(std::holds_alternative<fs::path>(installed))
      << std::get<UpdateInstaller::InstallFailure>(installed).description();
  ASSERT_TRUE(UpdateInstaller::openAfterExit(place));
  const auto watcher =
      UpdateInstaller::startWatcher(place, std::get<fs::path>(installed), 58, "orva-host");
  ASSERT_TRUE(watcher.has_value());
  std::ofstream(report) << *watcher;
}

enum class Program { host, exitsWithOne };

class UpdateInstallHost : public testing::Test {
 protected:
  void SetUp() override {
    const auto keyFile = test::testSigningKeyFile();
    if (!keyFile) GTEST_SKIP() << "only the test build (ORVA_TEST_SIGNING) pins a key to sign with";
    if (test::isTestChild()) GTEST_SKIP() << "the quitting copy runs only its own test";
    // Whatever the quitting copy leaves behind becomes this process's child when it ends.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    display = std::make_unique<x11::test::PrivateXServer>(640, 480);
    const auto key = SigningKeyFile::read(*keyFile);
    ASSERT_TRUE(key) << "the test build's key is missing";
    signingKey = *key;
    Settings(test::hostSettingsFile(home.path())).set("listenPort", test::unusedLoopbackPort());
  }

  void TearDown() override { endWhatTheTestCaused(); }

  void makeBundle(const fs::path& bundle, const std::string& build, Program program) {
    test::makeHostBundle(ORVA_HOST_PROGRAM, bundle,
                         {.build = build, .exitsAtOnce = program == Program::exitsWithOne},
                         signingKey);
  }

  test::EnvironmentChanges environment(std::optional<std::string> timeScale) const {
    auto environment = test::hostEnvironment(home.path(), display->displayName());
    environment["ORVA_TEST_TIME_SCALE"] = std::move(timeScale);
    environment[test::kChildMarker] = "1";
    environment[kDownloadVariable] = download.string();
    environment[kPlaceVariable] = place.string();
    environment[kReportVariable] = (home / "watcher-pid").string();
    return environment;
  }

  // Starts the quitting copy and waits until it has ended (it stays unreaped); the watcher's id.
  pid_t quitAfterInstalling(std::optional<std::string> timeScale = std::nullopt) {
    std::error_code error;
    const auto self = fs::read_symlink("/proc/self/exe", error);
    quitting = test::startProcess({self.string(), "--gtest_filter=UpdateInstallQuittingCopy.*"},
                                  environment(timeScale), -1, home / "quitting.out");
    for (int look = 0; look < 1200 && ProcessLook::stateOf(quitting) != 'Z'; ++look) {
      std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(ProcessLook::stateOf(quitting), 'Z') << test::hostFileText(home / "quitting.out");
    const auto text = test::hostFileText(home / "watcher-pid");
    EXPECT_FALSE(text.empty()) << test::hostFileText(home / "quitting.out");
    const pid_t watcher = text.empty() ? -1 : std::stoi(text);
    // Its lines are checked after it has ended, when no look at the running copies finds it.
    lines.follow(watcher);
    return watcher;
  }

  // What the watcher and the copies have logged.
  std::string log() { return lines.text(); }
  std::string marker() const { return test::hostFileText(test::hostStartedMarker(home.path())); }

  // The copies of the program now running from under the test's home.
  std::vector<pid_t> copiesRunning() const { return test::hostCopiesUnder({home.path()}); }

  void endWhatTheTestCaused() {
    test::endProcesses([this] { return copiesRunning(); });
    if (quitting > 0) ::waitpid(quitting, nullptr, 0);
  }

  test::TempDir home;
  test::HostLines lines{test::hostLogFile(home.path()), [this] { return copiesRunning(); }};
  fs::path place = home / ".local" / "opt" / "orva-host";
  fs::path download =
      home / "state" / std::string(kBundleIdentifier) / "Update" / "unpacked" / "orva-host";
  Bytes signingKey;
  std::unique_ptr<x11::test::PrivateXServer> display;
  pid_t quitting = -1;
};

TEST_F(UpdateInstallHost, TheNewBuildStartsFromThePlaceAndTheWatcherSeesItConfirm) {
  makeBundle(place, "57", Program::host);
  makeBundle(download, "58", Program::host);
  const pid_t watcher = quitAfterInstalling();
  ASSERT_GT(watcher, 0);

  EXPECT_EQ(test::exitWithin(watcher, 120s), 0) << log();
  // The watcher ends at the first tick that sees 58 confirmed or running. The host confirms once
  // its server has started, about a second in, so the tick may see it running before that: both
  // leave the new copy in place.
  const auto said = log();
  EXPECT_THAT(said, testing::AnyOf(testing::HasSubstr("update watch: build 58 started: done"),
                                   testing::HasSubstr("update watch: build 58 runs or ran but has "
                                                      "not confirmed: left alone")));
  EXPECT_THAT(said, testing::Not(testing::HasSubstr("opening it once")));
  EXPECT_TRUE(test::waitUntil([this] { return marker() == "58"; }, 60s)) << marker();
  EXPECT_EQ(BundleInfo::of(place).build, "58");
  // The copy that confirmed runs from the place.
  const auto running = copiesRunning();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(ProcessLook::executableOf(running.front()), place / "orva-host");
}

TEST_F(UpdateInstallHost, ANewBuildThatNeverStartsIsReplacedByTheOldOneWhichStarts) {
  makeBundle(place, "57", Program::host);
  makeBundle(download, "58", Program::exitsWithOne);
  // Ticks of 0.1 s: the two minutes of the watch take twelve seconds.
  const pid_t watcher = quitAfterInstalling("10");
  ASSERT_GT(watcher, 0);

  EXPECT_EQ(test::exitWithin(watcher, 120s), 0) << log();
  const auto text = log() + test::othersNamedLikeTheHost(home.path());
  EXPECT_THAT(text, testing::HasSubstr("update watch: build 58 has neither confirmed nor run: "
                                       "opening it once and looking again"));
  EXPECT_THAT(text, testing::HasSubstr("update watch: build 58 did not start: put build 57 back"));
  EXPECT_EQ(BundleInfo::of(place).build, "57");
  EXPECT_EQ(Settings(test::hostSettingsFile(home.path())).integer("update.skipBuild"), 58);
  // The restored copy is opened once the watcher has ended, and confirms itself.
  EXPECT_TRUE(test::waitUntil([this] { return marker() == "57"; }, 90s)) << marker();
}

}  // namespace
}  // namespace orva
