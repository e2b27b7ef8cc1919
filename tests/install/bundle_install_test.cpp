// `cmake --install` writes a bundle of the program, and the signing program signs it.
#include <gmock/gmock.h>

#include <fstream>

#include "environment/process_control.h"
#include "install/bundle_info.h"
#include "install/bundle_trust.h"
#include "install/running_bundle.h"
#include "install/signing_key_file.h"
#include "install/update_trust.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;

int run(const test::TempDir& scratch, const std::vector<std::string>& arguments) {
  return test::waitForExit(test::startProcess(arguments, {}, -1, scratch / "commands.log"));
}

std::string logOf(const test::TempDir& scratch) {
  std::ifstream in(scratch / "commands.log");
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BundleInstall, WritesAnUnsignedBundleThatTheSigningProgramThenSigns) {
  const test::TempDir scratch;
  const auto bundle = scratch / "opt" / "orva-host";
  ASSERT_EQ(run(scratch, {ORVA_CMAKE, "--install", ORVA_BUILD_DIR, "--prefix", bundle.string()}), 0)
      << logOf(scratch);

  EXPECT_EQ(RunningBundle::of(bundle / "orva-host"), bundle);
  EXPECT_EQ(BundleInfo::of(bundle), (BundleInfo{.bundleID = "com.ondrelo.quillbeamapp.host",
                                                .version = ORVA_VERSION,
                                                .build = ORVA_BUILD_NUMBER,
                                                .protocolVersion = "10"}));
  EXPECT_TRUE(fs::is_directory(bundle / "resources" / "i18n"));
  EXPECT_EQ(fs::status(bundle / "orva-host").permissions(), fs::perms(0755));

  // Installed from a build: a copy of this program, but no release.
  const auto keyFile = scratch / "keys" / "release.key";
  ASSERT_EQ(run(scratch, {ORVA_SIGN_PROGRAM, "keygen", keyFile.string()}), 0) << logOf(scratch);
  const auto publicKey = SigningKeyFile::read(SigningKeyFile::publicFileOf(keyFile));
  ASSERT_TRUE(publicKey);
  const BundleTrust checker({.pinned = {*publicKey}});
  EXPECT_EQ(checker.trustProblem(bundle, UpdateTrust::developerID()), "bad signature");
  EXPECT_EQ(checker.trustProblem(bundle, UpdateTrust::identifierOnly()), std::nullopt);

  ASSERT_EQ(run(scratch, {ORVA_SIGN_PROGRAM, "sign", bundle.string(), keyFile.string()}), 0)
      << logOf(scratch);
  EXPECT_EQ(checker.trustProblem(bundle, UpdateTrust::developerID()), std::nullopt);

  // Installing again over the signed copy leaves it unsigned, never with a stale signature.
  ASSERT_EQ(run(scratch, {ORVA_CMAKE, "--install", ORVA_BUILD_DIR, "--prefix", bundle.string()}), 0)
      << logOf(scratch);
  EXPECT_EQ(checker.trustProblem(bundle, UpdateTrust::developerID()), "bad signature");
  EXPECT_EQ(checker.trustProblem(bundle, UpdateTrust::identifierOnly()), std::nullopt);
}

TEST(SigningProgram, RefusesToReplaceAKeyOrToSignWithSomethingElse) {
  const test::TempDir scratch;
  const auto keyFile = scratch / "release.key";
  ASSERT_EQ(run(scratch, {ORVA_SIGN_PROGRAM, "keygen", keyFile.string()}), 0) << logOf(scratch);
  const auto key = SigningKeyFile::read(keyFile);
  EXPECT_EQ(run(scratch, {ORVA_SIGN_PROGRAM, "keygen", keyFile.string()}), 1);
  EXPECT_EQ(SigningKeyFile::read(keyFile), key);

  fs::create_directories(scratch / "bundle");
  EXPECT_EQ(run(scratch, {ORVA_SIGN_PROGRAM, "sign", (scratch / "bundle").string(),
                          SigningKeyFile::publicFileOf(keyFile).string() + ".missing"}),
            1);
  EXPECT_EQ(
      run(scratch, {ORVA_SIGN_PROGRAM, "sign", (scratch / "bundle").string(), keyFile.string()}), 1)
      << "a folder without Info.json is no bundle";
  EXPECT_EQ(run(scratch, {ORVA_SIGN_PROGRAM, "verify"}), 2);

  // A key named by its bare file name is written in the folder the program runs in.
  fs::create_directories(scratch / "here");
  EXPECT_EQ(run(scratch, {"/bin/sh", "-c", "cd \"$0\" && \"$1\" keygen bare.key",
                          (scratch / "here").string(), ORVA_SIGN_PROGRAM}),
            0);
  EXPECT_TRUE(SigningKeyFile::read(scratch / "here" / "bare.key"));
  EXPECT_TRUE(SigningKeyFile::read(scratch / "here" / "bare.key.pub"));
  EXPECT_THAT(logOf(scratch), testing::HasSubstr("must name the identifier"));
}

}  // namespace
}  // namespace orva
