// The self-update of the orva-host program end to end, from its release feed: build 57 runs from
// ~/.local/opt/orva-host in a temporary home, its Info.json names a feed on an HTTPS server of the
// test's own on 127.0.0.1 (its authority trusted through SSL_CERT_FILE), and a test phone speaking
// protocol 11 knocks, which makes the host check at once. Either 57 downloads, verifies and
// installs 58 and restarts into it, or 58 never starts and 57 is put back, or the release is
// refused and 57 stays as it was. This test is the subreaper of the copies an update leaves behind
// and ends every copy it caused by its id.
#include <gmock/gmock.h>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "environment/keyring_control.h"
#include "environment/private_session_bus.h"
#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "environment/tray_host.h"
#include "host_bundle.h"
#include "host_lines.h"
#include "install/bundle_info.h"
#include "install/release_shelf.h"
#include "install/release_signature.h"
#include "install/test_zip.h"
#include "install/update_client.h"
#include "install/update_trust.h"
#include "phone/password_key_cache.h"
#include "phone/test_phone.h"
#include "platform/app_identity.h"
#include "platform/crypto/ed25519.h"
#include "platform/net/loopback.h"
#include "platform/process/process_look.h"
#include "platform/settings/settings.h"
#include "protocol/host_password_store.h"
#include "protocol/keychain_store.h"
#include "protocol/paired_device_store.h"
#include "support/temp_dir.h"
#include "support/test_signing_key.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Route = test::HttpsTestServer::Route;
using test::ReleaseShelf;
using testing::HasSubstr;
using testing::Not;

[[maybe_unused]] testing::Environment* const kKeyring =
    testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

constexpr const char* kFeedHostPassword = "FEED-2345";
constexpr const char* kUpdatingItselfNotice =
    "Mac 앱이 예전 버전이라 스스로 업데이트하는 중이에요. 1~2분 뒤 다시 연결해 주세요.";
constexpr const char* kMacOlderNotice = "Mac 앱이 예전 버전이에요. Mac에서 ";
constexpr std::uint16_t kNewerProtocol = 11;

// Writes `folder` (a bundle) as a zip archive at `zip`, its folder at the top, modes kept.
constexpr const char* kZipFolderScript = R"(
import os, sys, zipfile
archive, folder = sys.argv[1], sys.argv[2]
base = os.path.dirname(folder)
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as out:
    for root, folders, files in os.walk(folder):
        folders.sort()
        out.write(root, os.path.relpath(root, base))
        for name in sorted(files):
            path = os.path.join(root, name)
            out.write(path, os.path.relpath(path, base))
)";

ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Every path under `folder`, relative to it.
std::set<std::string> feedTestListing(const fs::path& folder) {
  std::set<std::string> paths;
  std::error_code error;
  for (fs::recursive_directory_iterator
           it(folder, fs::directory_options::skip_permission_denied, error),
       end;
       !error && it != end; it.increment(error)) {
    paths.insert(it->path().lexically_relative(folder).string());
  }
  return paths;
}

enum class FeedProgram { host, exitsAtOnce };

class UpdateFromFeed : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::testSigningKeyFile()) {
      GTEST_SKIP() << "only the test build (ORVA_TEST_SIGNING) pins a key to sign with";
    }
    ASSERT_TRUE(shelf.testKey()) << "the test build's key is missing";
    // Whatever an update leaves running becomes this process's child when its parent ends.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    display = std::make_unique<x11::test::PrivateXServer>(640, 480);
    // With a tray the panel stays closed, as on a desktop with one: an open panel would hold the
    // install back.
    tray = std::make_unique<x11::test::TrayHost>(display->displayName(), home / "trayer.out");
    ASSERT_TRUE(tray->ready()) << "trayer did not take the tray";
    // No phone is paired, so the access password lets the phone in.
    test::KeyringControl::removeItems(std::string(KeychainStore::kService),
                                      std::string(PairedDeviceStore::kAccount));
    ASSERT_TRUE(HostPasswordStore::save(kFeedHostPassword));
    port = test::unusedLoopbackPort();
    // The relaunch passes no arguments: the port is a setting.
    Settings(settingsFile()).set("listenPort", port);
    makeBundle(place, "1.0", 57, FeedProgram::host);
  }

  void TearDown() override { endWhatTheTestCaused(); }

  // A bundle of the program signed with the test key, naming the test's feed.
  void makeBundle(const fs::path& bundle, const std::string& version, std::int64_t build,
                  FeedProgram program, std::uint16_t protocol = 10) {
    test::makeHostBundle(ORVA_HOST_PROGRAM, bundle,
                         {.build = std::to_string(build),
                          .version = version,
                          .protocol = protocol,
                          .feedURL = shelf.server().url("/feed.json"),
                          .exitsAtOnce = program == FeedProgram::exitsAtOnce},
                         *shelf.testKey());
  }

  // A signed bundle of build `build` for protocol 11, as an archive.
  fs::path archiveOfBundle(std::int64_t build, FeedProgram program) {
    const auto bundle = shelf.scratch() / "release" / "orva-host";
    makeBundle(bundle, "1.1", build, program, kNewerProtocol);
    const auto zip = shelf.scratch() / "release.zip";
    const pid_t zipper =
        test::startProcess({"python3", "-c", kZipFolderScript, zip.string(), bundle.string()}, {},
                           -1, shelf.scratch() / "zip.out");
    EXPECT_EQ(test::waitForExit(zipper), 0) << test::hostFileText(shelf.scratch() / "zip.out");
    fs::remove_all(bundle.parent_path());
    return zip;
  }

  // A small archive of test entries (no working program), for releases that are refused.
  fs::path archiveOf(std::vector<test::TestZipEntry> extra) {
    auto entries = test::testBundleEntries("orva-host", "58");
    entries.insert(entries.end(), extra.begin(), extra.end());
    const auto zip = shelf.scratch() / "release.zip";
    test::writeTestZip(zip, entries);
    return zip;
  }

  // The release of `zip` for protocol 11, its signature made for `signedBuild`, the feed naming
  // `build`.
  UpdateRelease releaseOf(const fs::path& zip, std::int64_t build = 58,
                          std::optional<std::int64_t> signedBuild = std::nullopt,
                          const std::optional<Bytes>& key = std::nullopt) {
    auto release = shelf.releaseOf(zip, shelf.server().url("/orva-host.zip"), build);
    release.version = "1.1";
    release.protocolVersion = kNewerProtocol;
    release.build = signedBuild.value_or(build);
    release.signature = ReleaseSignature::make(key ? *key : *shelf.testKey(), release);
    release.build = build;
    return release;
  }

  // The feed names `release`; the archive route serves `body`.
  void publish(const UpdateRelease& release, std::string body) {
    shelf.server().route("/orva-host.zip", Route::of(200, std::move(body)));
    shelf.server().route("/feed.json", Route::of(200, release.document()));
  }

  void startHost(std::optional<std::string> timeScale = std::nullopt) {
    auto environment = test::hostEnvironment(home.path(), display->displayName());
    environment["ORVA_TEST_TIME_SCALE"] = std::move(timeScale);
    host = test::startProcess({(place / "orva-host").string()}, environment, -1, home / "host.out");
    ASSERT_GT(host, 0);
    lines.follow(host);
  }

  // A phone on protocol 11 says hello once the host listens; what the host tells it, if
  // anything.
  std::optional<std::string> knock(std::chrono::seconds patience = 60s) {
    const auto credentials =
        phone::Credentials::passwordKey(phone::cachedPasswordKey(kFeedHostPassword));
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < giveUp) {
      phone::TestPhone phone;
      if (phone.connect(port, credentials).ok()) {
        if (!phone.sendHello({.version = kNewerProtocol})) return std::nullopt;
        const auto notice = phone.waitFor<host::Notice>();
        return notice ? std::optional<std::string>(notice->text) : std::nullopt;
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

  bool logs(const std::string& line, std::chrono::seconds patience = 60s) {
    return test::waitUntil([&] { return log().find(line) != std::string::npos; }, patience);
  }

  fs::path stateFolder() const { return home / "state" / std::string(kBundleIdentifier); }
  fs::path settingsFile() const { return test::hostSettingsFile(home.path()); }
  // What the copy the test started has logged, and the ones an update started after it.
  std::string log() { return lines.text(); }
  std::string hostOutput() const { return test::hostFileText(home / "host.out"); }
  std::string marker() const { return test::hostFileText(test::hostStartedMarker(home.path())); }
  std::vector<std::string> requests() { return shelf.server().requests(); }

  std::vector<pid_t> copiesRunning() const { return test::hostCopiesUnder({home.path()}); }

  void endWhatTheTestCaused() {
    test::endProcesses([this] { return copiesRunning(); });
    if (host > 0) ::waitpid(host, nullptr, 0);
  }

  // Shelf first: its authority file and state folder go last.
  test::ReleaseShelf shelf;
  test::TempDir home;
  test::HostLines lines{test::hostLogFile(home.path()), [this] { return copiesRunning(); }};
  fs::path place = home / ".local" / "opt" / "orva-host";
  std::unique_ptr<x11::test::PrivateXServer> display;
  std::unique_ptr<x11::test::TrayHost> tray;
  std::uint16_t port = 0;
  pid_t host = -1;
};

TEST_F(UpdateFromFeed, ANewerPhoneBringsBuild58WhichRestartsOnTheSamePort) {
  const auto zip = archiveOfBundle(58, FeedProgram::host);
  publish(releaseOf(zip), ReleaseShelf::readFile(zip));
  startHost();

  EXPECT_EQ(knock(), kUpdatingItselfNotice);
  ASSERT_TRUE(logs("installed 1.1 (58): restarting", 120s)) << log();
  EXPECT_THAT(log(), HasSubstr("1.1 (58) verified and ready"));
  ASSERT_TRUE(test::waitUntil([this] { return marker() == "58"; }, 90s)) << marker() << log();
  EXPECT_TRUE(logs("updated from 1.0 (57) to 1.1 (58)")) << log();
  EXPECT_EQ(BundleInfo::of(place).build, "58");
  EXPECT_EQ(UpdateClient::trustProblem(place, UpdateTrust::downloaded()), std::nullopt);
  EXPECT_THAT(requests(), testing::ElementsAre("/feed.json", "/orva-host.zip"));

  // The new copy answers on the port of the settings file; it runs the newest build already.
  const auto answer = knock();
  ASSERT_TRUE(answer.has_value()) << log();
  const auto running = copiesRunning();
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(ProcessLook::executableOf(running.front()), place / "orva-host");
  EXPECT_FALSE(fs::exists(stateFolder() / "Update"));
}

TEST_F(UpdateFromFeed, ABuildThatNeverStartsIsPutBackAndNotFetchedAgain) {
  const auto zip = archiveOfBundle(58, FeedProgram::exitsAtOnce);
  publish(releaseOf(zip), ReleaseShelf::readFile(zip));
  // The watcher's two minutes in twelve seconds.
  startHost("10");

  EXPECT_EQ(knock(), kUpdatingItselfNotice);
  ASSERT_TRUE(logs("build 58 was put back on this Mac: not installed again", 150s))
      << log() << test::othersNamedLikeTheHost(home.path());
  EXPECT_EQ(BundleInfo::of(place).build, "57");
  EXPECT_EQ(requests().size(), 2u);

  // The restored copy tells a newer phone to update the Mac by hand, and only reads the feed.
  const auto answer = knock();
  ASSERT_TRUE(answer.has_value()) << log();
  EXPECT_THAT(*answer, testing::StartsWith(kMacOlderNotice));
  EXPECT_TRUE(test::waitUntil([this] { return requests().size() == 3; }, 30s));
  std::this_thread::sleep_for(2s);
  EXPECT_THAT(requests(), testing::ElementsAre("/feed.json", "/orva-host.zip", "/feed.json"));
  EXPECT_THAT(log(), Not(HasSubstr("update check failed")));
}

TEST_F(UpdateFromFeed, AFeedNamingAnOlderBuildIsReadAndLeftAlone) {
  const auto zip = archiveOf({});
  publish(releaseOf(zip, 56), ReleaseShelf::readFile(zip));
  const auto before = inodeOf(place / "orva-host");
  startHost();

  EXPECT_EQ(knock(), kUpdatingItselfNotice);
  EXPECT_TRUE(test::waitUntil([this] { return !requests().empty(); }, 30s));
  std::this_thread::sleep_for(3s);
  EXPECT_THAT(requests(), testing::ElementsAre("/feed.json"));
  EXPECT_THAT(log(), Not(HasSubstr("update check failed")));
  EXPECT_THAT(log(), Not(HasSubstr("downloading")));
  EXPECT_EQ(inodeOf(place / "orva-host"), before);
}

// --- refused releases ---

class UpdateFromFeedRefusal;

struct FeedRefusal {
  const char* name;
  // Publishes the release in the test's feed.
  std::function<void(UpdateFromFeedRefusal&)> publish;
  // The start of the reason the host logs.
  std::string failure;
  bool archiveFetched = true;
  friend void PrintTo(const FeedRefusal& row, std::ostream* out) { *out << row.name; }
};

class UpdateFromFeedRefusal : public UpdateFromFeed,
                              public testing::WithParamInterface<FeedRefusal> {
 public:
  using UpdateFromFeed::archiveOf;
  using UpdateFromFeed::publish;
  using UpdateFromFeed::releaseOf;
  using UpdateFromFeed::shelf;
};

test::TestZipEntry feedTestZeros(std::string name, std::uint64_t length) {
  test::TestZipEntry entry{std::move(name)};
  entry.zeros = length;
  return entry;
}

TEST_P(UpdateFromFeedRefusal, EndsInAFailedCheckWithTheInstalledCopyUntouched) {
  const auto& row = GetParam();
  row.publish(*this);
  const auto inode = inodeOf(place / "orva-host");
  const auto folderInode = inodeOf(place);
  const auto opt = feedTestListing(place.parent_path());
  startHost();
  ASSERT_TRUE(logs("host started")) << log();
  const auto homeBefore = feedTestListing(home.path());

  ASSERT_EQ(knock(), kUpdatingItselfNotice) << log() << hostOutput();
  ASSERT_TRUE(logs("update check failed: ")) << log();
  const auto said = log();
  EXPECT_THAT(said, HasSubstr("update check failed: " + row.failure));
  EXPECT_TRUE(logs("next update check in 900 s")) << said;
  EXPECT_EQ(requests().size(), row.archiveFetched ? 2u : 1u);

  EXPECT_EQ(inodeOf(place / "orva-host"), inode);
  EXPECT_EQ(inodeOf(place), folderInode);
  EXPECT_EQ(BundleInfo::of(place).build, "57");
  EXPECT_EQ(UpdateClient::trustProblem(place, UpdateTrust::downloaded()), std::nullopt);
  EXPECT_EQ(feedTestListing(place.parent_path()), opt) << "no room beside the installed copy";
  EXPECT_EQ(Settings(settingsFile()).string("update.oldCopy"), std::nullopt);
  EXPECT_FALSE(fs::exists(stateFolder() / "Update"));
  EXPECT_EQ(feedTestListing(home.path()), homeBefore) << "nothing new anywhere in the home";
  EXPECT_NE(ProcessLook::stateOf(host), 'Z') << "57 keeps running";
}

INSTANTIATE_TEST_SUITE_P(
    Releases, UpdateFromFeedRefusal,
    testing::Values(
        FeedRefusal{"tamperedArchive",
                    [](UpdateFromFeedRefusal& test) {
                      const auto zip = test.archiveOf({});
                      const auto release = test.releaseOf(zip);
                      auto body = ReleaseShelf::readFile(zip);
                      body.back() = static_cast<char>(body.back() ^ 0x01);
                      test.publish(release, body);
                    },
                    "checksum mismatch"},
        FeedRefusal{"signedByAnotherKey",
                    [](UpdateFromFeedRefusal& test) {
                      const auto zip = test.archiveOf({});
                      test.publish(
                          test.releaseOf(zip, 58, std::nullopt, Ed25519::generate().privateKey),
                          ReleaseShelf::readFile(zip));
                    },
                    "not trusted: archive signature: unknown key", false},
        FeedRefusal{"build58OverAnArchiveSignedAs56",
                    [](UpdateFromFeedRefusal& test) {
                      const auto zip = test.archiveOf({});
                      test.publish(test.releaseOf(zip, 58, 56), ReleaseShelf::readFile(zip));
                    },
                    "not trusted: archive signature: bad signature", false},
        // Were the oldest system not signed, raising it would hold every update back unseen.
        FeedRefusal{"minimumSystemRaisedAfterSigning",
                    [](UpdateFromFeedRefusal& test) {
                      const auto zip = test.archiveOf({});
                      auto release = test.releaseOf(zip);
                      release.minimumSystem = {99, 0, 0};
                      test.publish(release, ReleaseShelf::readFile(zip));
                    },
                    "not trusted: archive signature: bad signature", false},
        FeedRefusal{"entryEscapingTheWorkFolder",
                    [](UpdateFromFeedRefusal& test) {
                      const auto zip = test.archiveOf(
                          {test::TestZipEntry::file("orva-host/../../../escaped", "x")});
                      test.publish(test.releaseOf(zip), ReleaseShelf::readFile(zip));
                    },
                    "unpack failed (1): entry orva-host/../../../escaped"},
        FeedRefusal{"announcedAbove100MiB",
                    [](UpdateFromFeedRefusal& test) {
                      const auto zip = test.archiveOf({});
                      auto release = test.releaseOf(zip);
                      release.size = UpdateRelease::kLargestArchive + 1;
                      release.signature = ReleaseSignature::make(*test.shelf.testKey(), release);
                      test.publish(release, ReleaseShelf::readFile(zip));
                    },
                    "bad feed", false},
        FeedRefusal{"moreBytesThanAnnounced",
                    [](UpdateFromFeedRefusal& test) {
                      const auto zip = test.archiveOf({});
                      test.publish(test.releaseOf(zip),
                                   ReleaseShelf::readFile(zip) + std::string(8 << 20, 'x'));
                    },
                    "checksum mismatch"},
        FeedRefusal{"bomb",
                    [](UpdateFromFeedRefusal& test) {
                      const auto zip =
                          test.archiveOf({feedTestZeros("orva-host/bomb", std::uint64_t{1} << 30)});
                      test.publish(test.releaseOf(zip), ReleaseShelf::readFile(zip));
                    },
                    "unpack failed (1): more than 536870912 bytes unpacked"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
