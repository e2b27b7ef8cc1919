// Why the running copy does not update itself: switched off, or no signed release.
#include <gmock/gmock.h>

#include "bundle_fixture.h"
#include "install/app_updater.h"
#include "install/bundle_signer.h"
#include "install/bundle_trust.h"
#include "install/own_signing_level.h"
#include "platform/settings/settings.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

// Who sealed the bundle: nobody leaves a bare manifest, maker is the pinned key, stranger a valid
// key that is not pinned.
enum class Signer { nobody, maker, stranger };

struct OffCase {
  const char* name;
  bool disabled;  // "update.disabled" set
  bool bundled;   // runs from a bundle (else from a build tree)
  Signer signer;
  std::optional<UpdateOff> off;
  // GoogleTest finds this by its name and prints the row's name in place of its raw bytes.
  friend void PrintTo(const OffCase& c, std::ostream* out) { *out << c.name; }
};

class AppUpdaterOff : public testing::TestWithParam<OffCase> {};

// The signing level is worked out from the real bundle and then passed to off, so a row covers
// both steps together.
TEST_P(AppUpdaterOff, ForTheFirstReasonThatHolds) {
  const auto& row = GetParam();
  const test::TempDir home;
  Settings settings(home / "settings.json");
  if (row.disabled) settings.set("update.disabled", true);
  const auto maker = Ed25519::generate();
  // Only this key is pinned; a signature by any other key is whole but does not count.
  const BundleTrust trust({.pinned = {maker.publicKey}});
  const test::BundleFixture fixture;
  switch (row.signer) {
    case Signer::maker: fixture.sign(maker); break;
    case Signer::stranger: fixture.sign(Ed25519::generate()); break;
    case Signer::nobody:
      ASSERT_EQ(BundleSigner::writeManifest(fixture.bundle()), std::nullopt);
      break;
  }
  // Without a bundle the signed fixture still exists, but its path is not passed on, so its
  // signature cannot help.
  const auto bundle = row.bundled ? std::optional(fixture.bundle()) : std::nullopt;

  EXPECT_EQ(AppUpdater::off(settings, bundle, OwnSigningLevel::isDeveloperID(bundle, trust)),
            row.off);
}

// The row that is both disabled and unbundled has two reasons and must give turnedOff: the setting
// is looked at before the signature.
INSTANTIATE_TEST_SUITE_P(
    Reasons, AppUpdaterOff,
    testing::Values(
        OffCase{"SignedRelease", false, true, Signer::maker, std::nullopt},
        OffCase{"DisabledWinsOverEverything", true, true, Signer::maker, UpdateOff::turnedOff},
        OffCase{"DisabledUnbundled", true, false, Signer::maker, UpdateOff::turnedOff},
        OffCase{"Unbundled", false, false, Signer::maker, UpdateOff::notDeveloperID},
        OffCase{"InstalledFromABuild", false, true, Signer::nobody, UpdateOff::notDeveloperID},
        OffCase{"SignedByAnotherKey", false, true, Signer::stranger, UpdateOff::notDeveloperID}),
    [](const auto& info) { return std::string(info.param.name); });

// The build number the watcher put back is compared with the running build: 0 for this unbundled
// test program.
TEST(AppUpdaterSkipsABuild, WhenTheSkippedBuildIsNewerThanTheRunningOne) {
  // Against the running build 0, a skipped 1 is newer and counts, while 0 is merely equal. A
  // missing key or a text counts as no skipped build.
  const test::TempDir home;
  Settings settings(home / "settings.json");
  EXPECT_FALSE(AppUpdater::skipsABuild(settings));
  settings.set("update.skipBuild", 1);
  EXPECT_TRUE(AppUpdater::skipsABuild(settings));
  settings.set("update.skipBuild", 0);
  EXPECT_FALSE(AppUpdater::skipsABuild(settings));
  settings.set("update.skipBuild", "not a build");
  EXPECT_FALSE(AppUpdater::skipsABuild(settings));
}

}  // namespace
}  // namespace orva
