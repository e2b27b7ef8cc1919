// How a copy on disk is signed compared with the running copy, and the running copy's own level.
#include <gmock/gmock.h>

#include <fstream>

#include "bundle_fixture.h"
#include "install/app_mover.h"
#include "install/bundle_signer.h"
#include "install/bundle_trust.h"
#include "install/own_signing_level.h"
#include "install/signing_key_file.h"
#include "support/test_signing_key.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using test::BundleFixture;

// How the copy on disk was made.
enum class Copy {
  release,       // signed by the maker's pinned key
  selfBuilt,     // whole, its manifest unsigned
  strangerKey,   // whole, signed by a key nobody pinned
  changedByte,   // a release with one byte changed since
  noManifest,    // never signed at all
  otherProgram,  // a release of another identifier
};

void make(const BundleFixture& fixture, Copy copy, const Ed25519::KeyPair& maker) {
  switch (copy) {
    case Copy::release: fixture.sign(maker); break;
    case Copy::selfBuilt:
      ASSERT_EQ(BundleSigner::writeManifest(fixture.bundle()), std::nullopt);
      break;
    case Copy::strangerKey: fixture.sign(Ed25519::generate()); break;
    case Copy::changedByte:
      fixture.sign(maker);
      fixture.write("resources/strings.txt", "안녕하세요!\n");
      break;
    case Copy::noManifest: break;
    case Copy::otherProgram:
      fixture.writeInfo("com.example.other", "57");
      fixture.sign(maker);
      break;
  }
}

struct SealCase {
  const char* name;
  Copy copy;
  bool developerID;  // the running copy's level
  AppMoveSeal seal;
  friend void PrintTo(const SealCase& c, std::ostream* out) { *out << c.name; }
};

class CopySeal : public testing::TestWithParam<SealCase> {};

TEST_P(CopySeal, ComparesTheCopysLevelWithTheRunningOne) {
  const auto& row = GetParam();
  const auto maker = Ed25519::generate();
  const BundleFixture fixture;
  make(fixture, row.copy, maker);
  const BundleTrust trust({.pinned = {maker.publicKey}});

  EXPECT_EQ(AppMover::seal(fixture.bundle(), row.developerID, trust), row.seal);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, CopySeal,
    testing::Values(
        SealCase{"ReleaseBesideRelease", Copy::release, true, AppMoveSeal::sameKind},
        SealCase{"ReleaseBesideSelfBuilt", Copy::release, false, AppMoveSeal::otherKind},
        SealCase{"SelfBuiltBesideRelease", Copy::selfBuilt, true, AppMoveSeal::otherKind},
        SealCase{"SelfBuiltBesideSelfBuilt", Copy::selfBuilt, false, AppMoveSeal::sameKind},
        SealCase{"StrangerKeyBesideRelease", Copy::strangerKey, true, AppMoveSeal::otherKind},
        SealCase{"StrangerKeyBesideSelfBuilt", Copy::strangerKey, false, AppMoveSeal::sameKind},
        SealCase{"ChangedBesideRelease", Copy::changedByte, true, AppMoveSeal::broken},
        SealCase{"ChangedBesideSelfBuilt", Copy::changedByte, false, AppMoveSeal::broken},
        SealCase{"UnsignedBesideRelease", Copy::noManifest, true, AppMoveSeal::broken},
        SealCase{"UnsignedBesideSelfBuilt", Copy::noManifest, false, AppMoveSeal::broken},
        SealCase{"OtherProgramBesideRelease", Copy::otherProgram, true, AppMoveSeal::broken}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CopySeal, OfAMissingCopyIsBroken) {
  const auto maker = Ed25519::generate();
  const BundleTrust trust({.pinned = {maker.publicKey}});
  EXPECT_EQ(AppMover::seal("/nonexistent/orva-host", true, trust), AppMoveSeal::broken);
  EXPECT_EQ(AppMover::seal("/nonexistent/orva-host", false, trust), AppMoveSeal::broken);
}

TEST(OwnSigningLevel, IsDeveloperIDOnlyForAWholeReleaseOfABundledRun) {
  const auto maker = Ed25519::generate();
  const BundleTrust trust({.pinned = {maker.publicKey}});
  for (const auto& [copy, expected] :
       {std::pair{Copy::release, true}, std::pair{Copy::selfBuilt, false},
        std::pair{Copy::strangerKey, false}, std::pair{Copy::changedByte, false}}) {
    const BundleFixture fixture;
    make(fixture, copy, maker);
    EXPECT_EQ(OwnSigningLevel::isDeveloperID(fixture.bundle(), trust), expected)
        << static_cast<int>(copy);
  }
  EXPECT_FALSE(OwnSigningLevel::isDeveloperID(std::nullopt, trust));
}

// With this build's own keys: the test build pins the key it signs its test bundles with, and this
// test program runs unbundled.
TEST(CopySeal, WithThisBuildsKeysKnowsACopySignedByTheTestKey) {
  const auto keyFile = test::testSigningKeyFile();
  if (!keyFile) GTEST_SKIP() << "only the test build (ORVA_TEST_SIGNING) pins a key to sign with";
  const auto key = SigningKeyFile::read(*keyFile);
  ASSERT_TRUE(key);
  const BundleFixture fixture;
  ASSERT_EQ(BundleSigner::sign(fixture.bundle(), *key), std::nullopt);
  EXPECT_FALSE(OwnSigningLevel::developerID());
  EXPECT_EQ(AppMover::seal(fixture.bundle(), OwnSigningLevel::developerID()),
            AppMoveSeal::otherKind);
  EXPECT_EQ(AppMover::seal(fixture.bundle(), true), AppMoveSeal::sameKind);
}

}  // namespace
}  // namespace orva
