// The signing program's work: key files, and a bundle's Signature folder written so that the copy
// verifies, or refused when the copy never could.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>

#include "bundle_fixture.h"
#include "install/bundle_signer.h"
#include "install/bundle_trust.h"
#include "install/signing_key_file.h"
#include "install/update_trust.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using test::BundleFixture;

std::string refusal(const fs::path& bundle) {
  const auto failure = BundleSigner::sign(bundle, Ed25519::generate().privateKey);
  return failure ? failure->description : "(signed)";
}

TEST(BundleSigner, RefusesACopyThatCouldNeverVerifyAndNamesWhy) {
  struct Row {
    const char* name;
    void (*arrange)(const BundleFixture&);
    const char* refusal;
  };
  const Row rows[] = {
      {"set-id program",
       [](const BundleFixture& f) { ::chmod((f.bundle() / "orva-host").c_str(), 04755); },
       "orva-host (a file, mode 4755) may not be in a signed copy"},
      {"folder others may write",
       [](const BundleFixture& f) { fs::permissions(f.bundle() / "resources", fs::perms(0777)); },
       "resources (a folder, mode 0777) may not be in a signed copy"},
      {"link out of the bundle",
       [](const BundleFixture& f) { fs::create_symlink("../../etc", f.bundle() / "resources/up"); },
       "resources/up (a link, mode 0777, to ../../etc) may not be in a signed copy"},
      {"a FIFO", [](const BundleFixture& f) { ::mkfifo((f.bundle() / "pipe").c_str(), 0644); },
       "pipe (a device, FIFO or socket, mode 0644) may not be in a signed copy"},
      {"no build in Info.json",
       [](const BundleFixture& f) {
         f.write("Info.json", R"({"CFBundleIdentifier": "com.ondrelo.quillbeamapp.host",
                                  "CFBundleShortVersionString": "1.4",
                                  "ORVAProtocolVersion": "10"})");
       },
       "must name the identifier, version, build and protocol"},
  };
  for (const auto& row : rows) {
    const BundleFixture fixture;
    row.arrange(fixture);
    EXPECT_THAT(refusal(fixture.bundle()), testing::HasSubstr(row.refusal)) << row.name;
    EXPECT_FALSE(fs::exists(fixture.bundle() / "Signature")) << row.name;
  }
}

// An install over a signed copy changes files: the old signature must not outlive its manifest.
TEST(BundleSigner, AnUnsignedManifestRemovesTheSignatureOfAnEarlierOne) {
  const auto key = Ed25519::generate();
  const BundleTrust checker({.pinned = {key.publicKey}});
  const BundleFixture fixture;
  fixture.sign(key);
  ASSERT_EQ(checker.trustProblem(fixture.bundle(), UpdateTrust::developerID()), std::nullopt);

  fixture.write("resources/strings.txt", "새 글\n");
  ASSERT_EQ(BundleSigner::writeManifest(fixture.bundle()), std::nullopt);
  EXPECT_FALSE(fs::exists(fixture.bundle() / "Signature/manifest.sig"));
  EXPECT_EQ(checker.trustProblem(fixture.bundle(), UpdateTrust::developerID()), "bad signature");
  EXPECT_EQ(checker.trustProblem(fixture.bundle(), UpdateTrust::identifierOnly()), std::nullopt);
  // Readable by every user who may run the copy.
  EXPECT_EQ(fs::status(fixture.bundle() / "Signature").permissions(), fs::perms(0755));
  EXPECT_EQ(fs::status(fixture.bundle() / "Signature/manifest.json").permissions(),
            fs::perms(0644));
}

TEST(SigningKeyFile, MakesAnOwnerOnlyKeyWhosePublicHalfVerifiesWhatItSigns) {
  const test::TempDir scratch;
  const auto file = scratch / "keys" / "release.key";
  const auto made = SigningKeyFile::create(file);
  ASSERT_TRUE(std::holds_alternative<Bytes>(made));
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
  EXPECT_EQ(SigningKeyFile::read(SigningKeyFile::publicFileOf(file)), std::get<Bytes>(made));

  const auto privateKey = SigningKeyFile::read(file);
  ASSERT_TRUE(privateKey);
  const BundleFixture fixture;
  ASSERT_EQ(BundleSigner::sign(fixture.bundle(), *privateKey), std::nullopt);
  const BundleTrust checker({.pinned = {std::get<Bytes>(made)}});
  EXPECT_EQ(checker.trustProblem(fixture.bundle(), UpdateTrust::developerID()), std::nullopt);
}

TEST(SigningKeyFile, NeverReplacesAKeyAndReadsOnlyAKey) {
  const test::TempDir scratch;
  const auto file = scratch / "release.key";
  ASSERT_TRUE(std::holds_alternative<Bytes>(SigningKeyFile::create(file)));
  const auto before = SigningKeyFile::read(file);
  const auto again = SigningKeyFile::create(file);
  ASSERT_TRUE(std::holds_alternative<SigningKeyFile::Failure>(again));
  EXPECT_THAT(std::get<SigningKeyFile::Failure>(again).description,
              testing::HasSubstr("already there"));
  EXPECT_EQ(SigningKeyFile::read(file), before);

  for (const char* text :
       {"", "abcd\n", "not a key at all, but sixty-four characters long......\n"}) {
    std::ofstream(scratch / "other.key", std::ios::trunc) << text;
    EXPECT_EQ(SigningKeyFile::read(scratch / "other.key"), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace orva
