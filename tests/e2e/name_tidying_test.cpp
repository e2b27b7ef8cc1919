// Name tidying, end to end: signed copies of the test build's program in a temporary
// ~/.local/opt under the older folder name, the current one, or both; the program started from
// one of them settles the pair at start, restarting from the current name, handing over to the
// other copy or quitting it. Each host gets a private X server, keyring and runtime folder; the
// processes are found by the executables they run under the test's home and ended at the end.
#include <gmock/gmock.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "environment/private_session_bus.h"
#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "host_bundle.h"
#include "host_lines.h"
#include "install/bundle_info.h"
#include "install/bundle_signer.h"
#include "install/signing_key_file.h"
#include "platform/crypto/ed25519.h"
#include "platform/net/loopback.h"
#include "platform/process/process_look.h"
#include "platform/settings/settings.h"
#include "support/read_only_mount.h"
#include "support/temp_dir.h"
#include "support/test_signing_key.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;

[[maybe_unused]] testing::Environment* const kTidyKeyring =
    testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

constexpr auto kTidyPatience = 60s;

class NameTidyingHost : public testing::Test {
 protected:
  void SetUp() override {
    const auto keyFile = test::testSigningKeyFile();
    if (!keyFile) GTEST_SKIP() << "only the test build (ORVA_TEST_SIGNING) pins a key to sign with";
    // Copies the relaunch helper starts are this test's to reap and to end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    display = std::make_unique<x11::test::PrivateXServer>(640, 480);
    const auto key = SigningKeyFile::read(*keyFile);
    ASSERT_TRUE(key) << "the test build's key is missing";
    signingKey = *key;
    settings().set("listenPort", port);
  }

  // Ends what this test caused, by pid: the copies and any helper still waiting to start one.
  void TearDown() override {
    test::endProcesses([this] { return test::processesUnder({home.path()}); });
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
  }

  void makeBundle(const fs::path& bundle, const std::string& build) {
    test::makeHostBundle(ORVA_HOST_PROGRAM, bundle, {.build = build}, signingKey);
  }

  pid_t start(const fs::path& bundle) {
    auto environment = test::hostEnvironment(home.path(), display->displayName());
    environment["XDG_DATA_HOME"] = (home / "data").string();
    const pid_t host =
        test::startProcess({(bundle / "orva-host").string()}, environment, -1, home / "host.out");
    lines.follow(host);
    return host;
  }

  // An autostart entry that starts the copy at `bundle`, as the user's switch writes it.
  void loginItemFor(const fs::path& bundle) {
    test::writeHostLoginItem(autostartFile(), bundle / "orva-host");
  }

  // Waits until exactly one copy runs, has logged `line` (when given) and serves the phone, so
  // that the start-up steps are behind it; the program it runs.
  std::optional<fs::path> settledCopy(const std::string& line = {}) {
    const bool settled = test::waitUntil(
        [&] {
          return (line.empty() || log().find(line) != std::string::npos) &&
                 copiesRunning().size() == 1 && listening();
        },
        kTidyPatience);
    if (!settled) return std::nullopt;
    const auto running = copiesRunning();
    if (running.size() != 1) return std::nullopt;
    return ProcessLook::executableOf(running.front());
  }

  bool listening() const {
    const int socket = test::connectTcp(port);
    if (socket < 0) return false;
    ::close(socket);
    return true;
  }

  std::vector<pid_t> copiesRunning() const { return test::hostCopiesUnder({home.path()}); }

  Settings settings() const { return Settings(test::hostSettingsFile(home.path())); }
  // What the copies have logged, then what the ones the test started wrote on their output.
  std::string log() { return lines.text() + test::hostFileText(home / "host.out"); }
  fs::path autostartFile() const { return test::hostAutostartFile(home.path()); }
  std::optional<std::vector<std::string>> launcherIn(const fs::path& file) const {
    return test::desktopEntryCommand(file);
  }
  std::optional<std::string> buildAt(const fs::path& bundle) const {
    return BundleInfo::of(bundle).build;
  }
  std::optional<std::string> trashed(const std::string& name) const {
    return BundleInfo::of(home / "data" / "Trash" / "files" / name).build;
  }

  test::TempDir home;
  test::HostLines lines{test::hostLogFile(home.path()), [this] { return copiesRunning(); }};
  fs::path opt = home / ".local" / "opt";
  fs::path current = opt / "orva-host";
  fs::path old = opt / "QuillbeamAppHost";
  std::uint16_t port = test::unusedLoopbackPort();
  Bytes signingKey;
  std::unique_ptr<x11::test::PrivateXServer> display;
};

TEST_F(NameTidyingHost, TheCurrentNameAloneIsLeftAlone) {
  makeBundle(current, "30");
  start(current);

  const auto program = settledCopy();
  ASSERT_EQ(program, current / "orva-host") << log();
  EXPECT_THAT(log(), Not(HasSubstr("next to this copy")));
  EXPECT_THAT(log(), Not(HasSubstr("renamed")));
  EXPECT_EQ(buildAt(current), "30");
}

TEST_F(NameTidyingHost, TheOldNameAloneIsRenamedAndRestartsFromTheCurrentName) {
  makeBundle(old, "30");
  start(old);

  const auto program = settledCopy("now running from");
  ASSERT_EQ(program, current / "orva-host") << log();
  EXPECT_THAT(log(), HasSubstr("renamed " + old.string() + " to " + current.string() +
                               ": restarting from there"));
  EXPECT_THAT(log(), HasSubstr("now running from " + current.string() + " (moved from " +
                               old.string() + ")"));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(buildAt(current), "30");
  EXPECT_EQ(launcherIn(home / "data/applications/orva-host.desktop"),
            std::vector<std::string>{(current / "orva-host").string()});
  EXPECT_EQ(settings().value("install.movedFrom"), std::nullopt);
}

TEST_F(NameTidyingHost, TheOldNameStartsUnderItsNameWhenTheRenameFails) {
  if (::geteuid() != 0) GTEST_SKIP() << "a read-only mount takes root";
  makeBundle(old, "30");
  {
    // The host starts in a mount namespace of this thread's own, where the applications folder
    // is read-only, and keeps it; the thread leaves it at the end of the block.
    test::ReadOnlyMount readOnly(opt);
    start(old);
  }

  const auto program = settledCopy();
  ASSERT_EQ(program, old / "orva-host") << log();
  EXPECT_THAT(log(), HasSubstr("not renamed to " + current.string() + ": Read-only file system"));
  EXPECT_FALSE(fs::exists(current));
  EXPECT_EQ(settings().value("install.movedFrom"), std::nullopt);
}

TEST_F(NameTidyingHost, AnOldNamedCopyHandsOverToANewerBuildUnderTheCurrentName) {
  makeBundle(old, "30");
  makeBundle(current, "31");
  start(old);

  const auto program = settledCopy("now running from");
  ASSERT_EQ(program, current / "orva-host") << log();
  EXPECT_THAT(log(), HasSubstr(current.string() +
                               " holds orva(build: 31, seal: sameKind) next to this copy → "
                               "keepOther"));
  EXPECT_THAT(log(), HasSubstr("handed over to " + current.string()));
  EXPECT_THAT(log(), HasSubstr("now running from " + current.string() + " (moved from " +
                               old.string() + ")"));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(trashed("QuillbeamAppHost"), "30");
  EXPECT_EQ(settings().value("install.movedFrom"), std::nullopt);
  EXPECT_EQ(settings().value("install.movedTo"), std::nullopt);
}

// How the running copy under the current name takes the request to quit.
enum class Quitting { onRequest, onlyWhenForced };

class NameTidyingRetire : public NameTidyingHost, public testing::WithParamInterface<Quitting> {};

TEST_P(NameTidyingRetire, ANewerOldNamedCopyQuitsTheCurrentOneAndTakesItsName) {
  makeBundle(current, "30");
  const pid_t older = start(current);
  ASSERT_EQ(settledCopy(), current / "orva-host") << log();
  // A stopped process takes no SIGTERM: only SIGKILL ends it.
  if (GetParam() == Quitting::onlyWhenForced) {
    ASSERT_EQ(::kill(older, SIGSTOP), 0);
  }
  makeBundle(old, "31");
  start(old);

  ASSERT_EQ(test::waitForExit(older),
            GetParam() == Quitting::onRequest ? 128 + SIGTERM : 128 + SIGKILL)
      << log();
  const auto program = settledCopy("now running from");
  ASSERT_EQ(program, current / "orva-host") << log();
  EXPECT_THAT(log(), HasSubstr("quitting the copy running at " + current.string()));
  EXPECT_THAT(log(), HasSubstr("put " + current.string() + " in the Trash"));
  EXPECT_THAT(log(), HasSubstr("renamed " + old.string() + " to " + current.string() +
                               ": restarting from there"));
  EXPECT_EQ(trashed("orva-host"), "30");
  EXPECT_EQ(buildAt(current), "31");
  EXPECT_FALSE(fs::exists(old));
}

INSTANTIATE_TEST_SUITE_P(Quits, NameTidyingRetire,
                         testing::Values(Quitting::onRequest, Quitting::onlyWhenForced),
                         [](const auto& info) {
                           return info.param == Quitting::onRequest ? "OnRequest"
                                                                    : "OnlyWhenForced";
                         });

TEST_F(NameTidyingHost, EqualBuildsTrashTheOldNameAndPointTheLoginItemAtTheCurrentOne) {
  makeBundle(old, "30");
  makeBundle(current, "30");
  loginItemFor(old);
  start(current);

  const auto program = settledCopy();
  ASSERT_EQ(program, current / "orva-host") << log();
  EXPECT_THAT(log(), HasSubstr("put " + old.string() + " in the Trash"));
  EXPECT_EQ(trashed("QuillbeamAppHost"), "30");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(launcherIn(autostartFile()),
            std::vector<std::string>{(current / "orva-host").string()});
}

TEST_F(NameTidyingHost, ACopyOfAnotherSigningKindBesideItStays) {
  makeBundle(current, "30");
  // A whole copy, signed by a key the build does not pin: a self-built copy.
  makeBundle(old, "31");
  ASSERT_FALSE(BundleSigner::sign(old, Ed25519::generate().privateKey));
  start(current);

  const auto program = settledCopy();
  ASSERT_EQ(program, current / "orva-host") << log();
  EXPECT_THAT(
      log(), HasSubstr(old.string() + " holds orva(build: 31, seal: otherKind) next to this copy → "
                                      "leaveBoth"));
  EXPECT_EQ(buildAt(old), "31");
  EXPECT_EQ(buildAt(current), "30");
}

TEST_F(NameTidyingHost, ThePairInDownloadsIsLeftAlone) {
  const auto downloads = home / "Downloads";
  makeBundle(downloads / "QuillbeamAppHost", "30");
  makeBundle(downloads / "orva-host", "31");
  start(downloads / "QuillbeamAppHost");

  const auto program = settledCopy();
  ASSERT_EQ(program, downloads / "QuillbeamAppHost" / "orva-host") << log();
  EXPECT_THAT(log(), Not(HasSubstr("next to this copy")));
  EXPECT_THAT(log(), Not(HasSubstr("renamed")));
  EXPECT_EQ(buildAt(downloads / "QuillbeamAppHost"), "30");
  EXPECT_EQ(buildAt(downloads / "orva-host"), "31");
}

TEST_F(NameTidyingHost, APendingMoveLeavesTheNamesAsTheyAre) {
  makeBundle(old, "30");
  settings().set("install.movedFrom", (home / "Downloads" / "orva-host").string());
  settings().set("install.movedTo", "/opt/orva-host");
  start(old);

  const auto program = settledCopy();
  ASSERT_EQ(program, old / "orva-host") << log();
  EXPECT_THAT(log(), HasSubstr("names not tidied: a move is left for another copy to finish"));
  EXPECT_FALSE(fs::exists(current));
}

}  // namespace
}  // namespace orva
