// The orva-host program started twice: from one bundle within a few milliseconds, and from a
// download beside an installed copy. Bundles are signed with the test build's key; each host gets
// a runtime folder of this test's own (where the copies find each other), a private X server and
// keyring, and a log of its own.
#include <gmock/gmock.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "environment/private_session_bus.h"
#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "host_bundle.h"
#include "host_lines.h"
#include "install/signing_key_file.h"
#include "platform/app_identity.h"
#include "platform/net/loopback.h"
#include "support/temp_dir.h"
#include "support/test_signing_key.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

[[maybe_unused]] testing::Environment* const kKeyring =
    testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

constexpr auto kStartPatience = 60s;

// One host process this test started, with its own log.
struct Host {
  explicit Host(fs::path log) : lines(std::move(log)) {}

  pid_t pid = -1;
  test::HostLines lines;
  std::optional<int> status{};  // once it has ended

  std::string logText() { return lines.text(); }
  bool logs(const std::string& line) { return lines.has(line); }
  // Whether it has ended (and is reaped); its status is kept.
  bool ended() {
    if (!status) status = test::exitWithin(pid, 0ms);
    return status.has_value();
  }
  // Ended, or past the guard and on its way up.
  bool settled() { return ended() || logs("host starting"); }
  void end() {
    if (ended()) return;
    ::kill(pid, SIGKILL);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    status = 128 + SIGKILL;
  }
};

class SingleInstance : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::testSigningKeyFile()) {
      GTEST_SKIP() << "only the test build (ORVA_TEST_SIGNING) pins a key to sign with";
    }
    display = std::make_unique<x11::test::PrivateXServer>(640, 480);
    ASSERT_FALSE(display->displayName().empty());
  }

  void TearDown() override {
    for (auto& host : hosts) host->end();
  }

  // A bundle of this build's program at `bundle` with build `build`, signed with the test key.
  void makeBundle(const fs::path& bundle, const std::string& build) {
    const auto keyFile = test::testSigningKeyFile();
    ASSERT_TRUE(keyFile) << "the build pins no test key";
    const auto key = SigningKeyFile::read(*keyFile);
    ASSERT_TRUE(key) << "the test build's key is missing";
    test::makeHostBundle(ORVA_HOST_PROGRAM, bundle, {.build = build, .version = "1.0"}, *key);
  }

  // Starts the bundle's program with a settings folder and log of its own, named by `tag`; the
  // runtime folder, where the copies find each other, is the one all hosts of the test share.
  Host& start(const fs::path& bundle, const std::string& tag) {
    auto host = std::make_unique<Host>(home / ("state-" + tag) / std::string(kBundleIdentifier) /
                                       "orva-host.log");
    auto environment = test::hostEnvironment(home.path(), display->displayName());
    environment["XDG_CONFIG_HOME"] = (home / ("config-" + tag)).string();
    environment["XDG_STATE_HOME"] = (home / ("state-" + tag)).string();
    host->pid = test::startProcess({(bundle / "orva-host").string(), "-listenPort",
                                    std::to_string(test::unusedLoopbackPort())},
                                   environment, -1, home / (tag + ".out"));
    host->lines.follow(host->pid);
    hosts.push_back(std::move(host));
    return *hosts.back();
  }

  // Waits until `done` holds or the patience runs out; whether it held.
  static bool waitFor(const std::function<bool()>& done) {
    return test::waitUntil(done, kStartPatience);
  }

  test::TempDir home;
  std::unique_ptr<x11::test::PrivateXServer> display;
  std::vector<std::unique_ptr<Host>> hosts;
};

TEST_F(SingleInstance, TheSameBundleStartedTwiceAtOnceAlwaysLeavesExactlyOneCopy) {
  const auto bundle = home / ".local" / "opt" / "orva-host";
  makeBundle(bundle, "41");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto& first = start(bundle, "first-" + std::to_string(round));
    auto& second = start(bundle, "second-" + std::to_string(round));
    ASSERT_TRUE(waitFor([&] { return first.settled() && second.settled(); }))
        << "a copy neither left nor started";

    // A copy that logged its start may still be on its way; one that leaves does so at once.
    std::this_thread::sleep_for(200ms);
    const int running = (first.ended() ? 0 : 1) + (second.ended() ? 0 : 1);
    ASSERT_EQ(running, 1) << first.logText() << "\n----\n" << second.logText();
    auto& left = first.ended() ? first : second;
    auto& stayed = first.ended() ? second : first;
    EXPECT_EQ(left.status, 0);
    EXPECT_TRUE(left.logs("second instance (this copy already runs): leaving")) << left.logText();
    EXPECT_FALSE(left.logs("host starting"));
    EXPECT_FALSE(stayed.logs("second instance"));
    stayed.end();
  }
}

TEST_F(SingleInstance, ADownloadedCopyGivesWayToTheInstalledCopyOfANewerBuild) {
  const auto installed = home / ".local" / "opt" / "orva-host";
  const auto downloaded = home / "Downloads" / "orva-host";
  makeBundle(installed, "41");
  makeBundle(downloaded, "40");
  auto& running = start(installed, "installed");
  ASSERT_TRUE(waitFor([&] { return running.settled(); }));
  ASSERT_FALSE(running.ended()) << running.logText();

  auto& later = start(downloaded, "downloaded");
  ASSERT_TRUE(waitFor([&] { return later.ended(); })) << later.logText();

  EXPECT_EQ(later.status, 0);
  EXPECT_TRUE(
      later.logs("second instance (the installed copy of the same or a newer build runs): leaving"))
      << later.logText();
  EXPECT_FALSE(running.ended());
}

TEST_F(SingleInstance, AnInstalledCopyStartsAnywayWhileADownloadedNewerBuildRuns) {
  const auto installed = home / ".local" / "opt" / "orva-host";
  const auto downloaded = home / "Downloads" / "orva-host";
  makeBundle(installed, "41");
  makeBundle(downloaded, "42");
  auto& newer = start(downloaded, "downloaded");
  ASSERT_TRUE(waitFor([&] { return newer.settled(); }));
  ASSERT_FALSE(newer.ended()) << newer.logText();

  auto& later = start(installed, "installed");
  ASSERT_TRUE(waitFor([&] { return later.settled(); })) << later.logText();

  EXPECT_TRUE(later.logs("another copy runs (1); starting anyway")) << later.logText();
  EXPECT_FALSE(later.ended()) << later.logText();
  EXPECT_FALSE(newer.ended()) << newer.logText();
}

}  // namespace
}  // namespace orva
