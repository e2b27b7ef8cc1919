// The orva-host program run from a bundle in the user's ~/.local/opt, signed with the test build's
// pinned key: a signed release updates itself (here it only lacks a feed), while the same bundle
// with one resource byte changed is no release any more.
#include <gmock/gmock.h>

#include <chrono>
#include <fstream>

#include "environment/private_session_bus.h"
#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "host_bundle.h"
#include "host_lines.h"
#include "install/signing_key_file.h"
#include "platform/net/loopback.h"
#include "support/temp_dir.h"
#include "support/test_signing_key.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

[[maybe_unused]] testing::Environment* const kKeyring =
    testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

class SignedBundleHost : public testing::Test {
 protected:
  void SetUp() override {
    const auto keyFile = test::testSigningKeyFile();
    if (!keyFile) GTEST_SKIP() << "only the test build (ORVA_TEST_SIGNING) pins a key to sign with";
    display = std::make_unique<x11::test::PrivateXServer>(640, 480);
    const auto key = SigningKeyFile::read(*keyFile);
    ASSERT_TRUE(key) << "the test build's key is missing";
    test::makeHostBundle(ORVA_HOST_PROGRAM, bundle, {.build = "57", .version = "1.0"}, *key);
  }

  // Runs the bundle's program until its log holds `line` (or 30 s pass); whether it did.
  bool logs(const std::string& line) {
    const auto log = test::hostLogFile(home.path());
    fs::remove(log);
    test::HostLines lines(log);
    const pid_t host = test::startProcess(
        {(bundle / "orva-host").string(), "-listenPort",
         std::to_string(test::unusedLoopbackPort())},
        test::hostEnvironment(home.path(), display->displayName()), -1, home / "host.out");
    lines.follow(host);
    const bool found = test::waitUntil([&] { return lines.has(line); }, 30s);
    test::stopProcess(host);
    return found;
  }

  test::TempDir home;
  fs::path bundle = home / ".local" / "opt" / "orva-host";
  std::unique_ptr<x11::test::PrivateXServer> display;
};

TEST_F(SignedBundleHost, ASignedReleaseIsOffOnlyForItsMissingFeedAndAChangedByteMakesItSelfBuilt) {
  EXPECT_TRUE(logs("auto-update off: turnedOff"));

  // One byte of one resource, as a damaged download or a tampering hand would leave it.
  fs::path resource;
  for (const auto& entry : fs::recursive_directory_iterator(bundle / "resources")) {
    if (entry.is_regular_file() && entry.file_size() > 0) resource = entry.path();
  }
  ASSERT_FALSE(resource.empty());
  std::fstream file(resource, std::ios::in | std::ios::out | std::ios::binary);
  char byte = 0;
  file.read(&byte, 1);
  file.seekp(0);
  file.put(static_cast<char>(byte ^ 0x20));
  file.close();

  EXPECT_TRUE(logs("auto-update off: notDeveloperID"));
}

}  // namespace
}  // namespace orva
