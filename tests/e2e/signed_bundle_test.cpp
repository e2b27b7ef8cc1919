// The orva-host program run from a bundle in the user's ~/.local/opt, signed with the test build's
// pinned key: a signed release updates itself (here it only lacks a feed), while the same bundle
// with one resource byte changed is no release any more.
#include <gmock/gmock.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "environment/private_session_bus.h"
#include "environment/private_x_server.h"
#include "environment/process_control.h"
#include "install/bundle_signer.h"
#include "install/signing_key_file.h"
#include "platform/app_identity.h"
#include "platform/net/loopback.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

[[maybe_unused]] testing::Environment* const kKeyring =
    testing::AddGlobalTestEnvironment(new test::PrivateKeyringEnvironment());

// Files 0644 and folders 0755, as an install leaves them, whatever the build tree has.
void normaliseModes(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
}

class SignedBundleHost : public testing::Test {
 protected:
  void SetUp() override {
#ifndef ORVA_TEST_SIGNING_KEY
    GTEST_SKIP() << "only the test build (ORVA_TEST_SIGNING) pins a key to sign with";
#else
    if (fs::exists("/run/systemd/journal/socket")) {
      GTEST_SKIP() << "the host logs to the journal here, which the test does not read";
    }
    display = std::make_unique<x11::test::PrivateXServer>(640, 480);
    makeBundle();
    const auto key = SigningKeyFile::read(ORVA_TEST_SIGNING_KEY);
    ASSERT_TRUE(key) << "the test build's key is missing";
    const auto failure = BundleSigner::sign(bundle, *key);
    ASSERT_FALSE(failure) << failure->description;
#endif
  }

  void makeBundle() {
    const fs::path program = ORVA_HOST_PROGRAM;
    fs::create_directories(bundle);
    fs::permissions(bundle, fs::perms(0755));
    fs::copy_file(program, bundle / "orva-host");
    fs::permissions(bundle / "orva-host", fs::perms(0755));
    fs::copy(program.parent_path() / "resources", bundle / "resources",
             fs::copy_options::recursive);
    normaliseModes(bundle / "resources");
    fs::permissions(bundle / "resources", fs::perms(0755));
    std::ofstream(bundle / "Info.json")
        << R"({"CFBundleIdentifier": "com.ondrelo.quillbeamapp.host",
              "CFBundleShortVersionString": "1.0", "CFBundleVersion": "57",
              "ORVAProtocolVersion": "10"})";
    fs::permissions(bundle / "Info.json", fs::perms(0644));
  }

  // Runs the bundle's program until its log holds `line` (or 30 s pass); whether it did.
  bool logs(const std::string& line) {
    const auto log = home / "state" / std::string(kBundleIdentifier) / "orva-host.log";
    fs::remove(log);
    const pid_t host =
        test::startProcess({(bundle / "orva-host").string(), "-listenPort",
                            std::to_string(test::unusedLoopbackPort())},
                           {{"HOME", home.path().string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"XDG_STATE_HOME", (home / "state").string()},
                            {"XDG_RUNTIME_DIR", test::privateRuntimeFolder(home.path())},
                            {"DISPLAY", display->displayName()},
                            {"PULSE_SERVER", "unix:" + (home / "no-sound-server").string()}},
                           -1, home / "host.out");
    bool found = false;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    while (!found && std::chrono::steady_clock::now() < giveUp) {
      std::ifstream in(log);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      found = text.find(line) != std::string::npos;
      if (!found) std::this_thread::sleep_for(50ms);
    }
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
