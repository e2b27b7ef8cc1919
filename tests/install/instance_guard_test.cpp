// The second-instance guard over real records: a runtime folder of the test's own, records held
// by other processes of this test program, and bundles on disk signed with a key the test pins.
#include "install/instance_guard.h"

#include <gmock/gmock.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/copy_quitting_parts.h"
#include "bundle_fixture.h"
#include "install/app_move_offering.h"
#include "install/bundle_signer.h"
#include "install/bundle_trust.h"
#include "instance_record_holder.h"
#include "platform/process/process_look.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using Reason = InstancePolicy::Reason;
using testing::ElementsAre;
using testing::IsEmpty;

// The bundle a holder's record must name: holders run this test program.
fs::path programFolder() { return fs::read_symlink("/proc/self/exe").parent_path(); }

class InstanceGuardRecords : public testing::Test {
 protected:
  void SetUp() override { fs::permissions(runtime.path(), fs::perms::owner_all); }

  fs::path folder() const { return runtime / "com.ondrelo.quillbeamapp.host" / "instances"; }

  // Another running copy of `bundle`, as far as the records can tell.
  std::unique_ptr<test::InstanceRecordHolder> runningCopy(const fs::path& bundle) {
    fs::create_directories(folder());
    fs::permissions(folder().parent_path(), fs::perms::owner_all);
    fs::permissions(folder(), fs::perms::owner_all);
    const auto temporary = folder() / "starting";
    auto holder = test::InstanceRecordHolder::start(temporary);
    const auto file = folder() / std::to_string(holder->pid());
    fs::rename(temporary, file);
    std::ofstream(file) << InstanceRecord{holder->pid(),
                                          ProcessLook::startTicksOf(holder->pid()).value(), bundle}
                               .text();
    return holder;
  }

  InstanceGuard::Own own(const fs::path& bundle) const {
    return {::getpid(), ProcessLook::startTicksOf(::getpid()).value(), bundle, 40, home.path()};
  }

  InstanceGuard::Outcome check(const InstanceGuard::Own& self) {
    return InstanceGuard::check(runtime.path(), self, trust, [this] {
      ++levelAsked;
      return true;
    });
  }

  test::TempDir runtime;
  test::TempDir home;
  Ed25519::KeyPair maker = Ed25519::generate();
  BundleTrust trust{{.pinned = {maker.publicKey}}};
  int levelAsked = 0;
  test::LogCapture log;
};

TEST_F(InstanceGuardRecords, TheFirstCopyRunsQuietlyAndKeepsItsRecord) {
  const auto outcome = check(own(programFolder()));

  EXPECT_EQ(outcome.leave, std::nullopt);
  ASSERT_TRUE(outcome.entry);
  EXPECT_TRUE(fs::exists(folder() / std::to_string(::getpid())));
  EXPECT_THAT(log.messages(LogCategory::app), IsEmpty());
}

TEST_F(InstanceGuardRecords, ASecondCopyOfTheSameBundleLeavesAndTakesItsRecordAway) {
  const auto first = runningCopy(programFolder());

  const auto outcome = check(own(programFolder()));

  EXPECT_EQ(outcome.leave, Reason::alreadyRuns);
  EXPECT_FALSE(outcome.entry);
  EXPECT_FALSE(fs::exists(folder() / std::to_string(::getpid())));
  EXPECT_THAT(log.messages(LogCategory::app),
              ElementsAre("second instance (this copy already runs): leaving"));
  EXPECT_EQ(levelAsked, 0);
}

TEST_F(InstanceGuardRecords, ACopyOfAnotherBundleStartsAnywayAndCountsTheOthers) {
  const auto first = runningCopy(programFolder());
  const auto second = runningCopy(programFolder());

  const auto outcome = check(own("/home/u/Downloads/orva-host"));

  EXPECT_EQ(outcome.leave, std::nullopt);
  EXPECT_TRUE(outcome.entry);
  EXPECT_THAT(log.messages(LogCategory::app),
              ElementsAre("another copy runs (2); starting anyway"));
}

TEST_F(InstanceGuardRecords, ACopyWhoseRecordOutlivedItDoesNotCount) {
  auto gone = runningCopy(programFolder());
  gone->endUnreaped();

  const auto outcome = check(own(programFolder()));

  EXPECT_EQ(outcome.leave, std::nullopt);
  EXPECT_THAT(log.messages(LogCategory::app), IsEmpty());
}

// A move that replaces the copy at a place first asks the copies running from it to quit, found
// through the same records. The copy here ends at the first request and stays unreaped, as a copy
// whose parent has not looked yet: it counts as gone at once, so nothing is forced.
TEST_F(InstanceGuardRecords, AMoveQuitsTheCopyRunningFromTheBundleItReplaces) {
  auto copy = runningCopy(programFolder());
  const pid_t pid = copy->pid();
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  int turns = 0;

  AppMoveOffering::quitCopies(programFolder(),
                              CopyQuittingParts::thisMachine([&](std::chrono::milliseconds) {
                                ++turns;
                                // A real process ends in real time.
                                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                              }));
  unsetenv("XDG_RUNTIME_DIR");

  EXPECT_FALSE(ProcessLook::isAlive(pid));
  EXPECT_EQ(ProcessLook::stateOf(pid), 'Z') << "ended by its signal, not yet reaped";
  EXPECT_THAT(log.messages(LogCategory::install),
              ElementsAre("quitting the copy running at " + programFolder().string() + " (pid " +
                          std::to_string(pid) + ")"));
  EXPECT_LT(turns, 100) << "the copy was waited for as if it still ran";
}

TEST(InstanceGuardWithoutRecords, LetsTheCopyRunAndSaysSoOnce) {
  const test::TempDir scratch;
  fs::create_directory(scratch / "shared");
  fs::permissions(scratch / "shared", fs::perms(0777));
  for (const auto& [runtime, why] :
       {std::pair{std::optional<fs::path>(), "no runtime folder (XDG_RUNTIME_DIR)"},
        std::pair{std::optional(scratch / "shared"),
                  "the runtime folder is not this user's alone"}}) {
    const test::LogCapture log;
    int levelAsked = 0;
    const auto outcome =
        InstanceGuard::check(runtime, {::getpid(), 1, programFolder(), 40, scratch.path()},
                             BundleTrust({}), [&] { return ++levelAsked > 0; });
    EXPECT_EQ(outcome.leave, std::nullopt);
    EXPECT_FALSE(outcome.entry);
    EXPECT_THAT(log.messages(LogCategory::app),
                ElementsAre(std::string("single instance not checked: ") + why));
    EXPECT_EQ(levelAsked, 0);
  }
}

// What the guard makes of running copies in bundles on disk, with this copy outside the
// applications folders.
class InstanceGuardRivals : public testing::Test {
 protected:
  // A copy of the program at `where` (under the test's home), of `build`, made as `sign` says.
  fs::path bundleAt(const std::string& where, const std::string& build, bool release) {
    fixtures.push_back(std::make_unique<test::BundleFixture>());
    const auto& fixture = *fixtures.back();
    fixture.writeInfo("com.ondrelo.quillbeamapp.host", build);
    if (release) {
      fixture.sign(maker);
    } else {
      EXPECT_EQ(BundleSigner::writeManifest(fixture.bundle()), std::nullopt);
    }
    const auto bundle = home / where;
    fs::create_directories(bundle.parent_path());
    fs::rename(fixture.bundle(), bundle);
    return bundle;
  }

  std::vector<InstancePolicy::Rival> rivalsOf(const std::vector<fs::path>& bundles, bool ownLevel) {
    std::vector<InstanceRecord> running;
    for (const auto& bundle : bundles) running.push_back({4242, 1, bundle});
    const InstanceGuard::Own self{::getpid(), 1, home / "Downloads" / "orva-host", 40, home.path()};
    return InstanceGuard::rivals(running, self, trust, [&] {
      ++levelAsked;
      return ownLevel;
    });
  }

  test::TempDir home;
  std::vector<std::unique_ptr<test::BundleFixture>> fixtures;
  Ed25519::KeyPair maker = Ed25519::generate();
  BundleTrust trust{{.pinned = {maker.publicKey}}};
  int levelAsked = 0;
};

using Rival = InstancePolicy::Rival;

TEST_F(InstanceGuardRivals, AnInstalledReleaseBesideAReleaseIsOfTheSameKindWithItsBuild) {
  const auto installed = bundleAt(".local/opt/orva-host", "41", true);
  EXPECT_THAT(rivalsOf({installed}, true), ElementsAre(Rival{false, true, true, true, 41}));
  EXPECT_THAT(rivalsOf({installed}, false), ElementsAre(Rival{false, true, true, false, 41}));
}

TEST_F(InstanceGuardRivals, AnInstalledSelfBuiltCopyIsOfTheSameKindOnlyBesideASelfBuiltOne) {
  const auto installed = bundleAt(".local/opt/orva-host", "41", false);
  EXPECT_THAT(rivalsOf({installed}, false), ElementsAre(Rival{false, true, true, true, 41}));
  EXPECT_THAT(rivalsOf({installed}, true), ElementsAre(Rival{false, true, true, false, 41}));
}

TEST_F(InstanceGuardRivals, AnInstalledCopyWithoutANumericBuildHasNone) {
  const auto installed = bundleAt(".local/opt/orva-host", "41b", true);
  EXPECT_THAT(rivalsOf({installed}, true),
              ElementsAre(Rival{false, true, true, true, std::nullopt}));
}

TEST_F(InstanceGuardRivals, ACopyOutsideTheApplicationsFoldersIsNeitherKindNorBuild) {
  const auto downloaded = bundleAt("Desktop/orva-host", "41", true);
  EXPECT_THAT(rivalsOf({downloaded}, true),
              ElementsAre(Rival{false, true, false, false, std::nullopt}));
  EXPECT_EQ(levelAsked, 0) << "nothing installed: this copy's own level is never needed";
}

TEST_F(InstanceGuardRivals, ThisCopysOwnLevelIsJudgedOnceForAllInstalledRivals) {
  const auto first = bundleAt(".local/opt/orva-host", "41", true);
  const auto second = bundleAt(".local/opt/tools/orva-host", "42", false);
  const auto ownBundle = home / "Downloads" / "orva-host";
  EXPECT_THAT(rivalsOf({first, second, ownBundle}, true),
              ElementsAre(Rival{false, true, true, true, 41}, Rival{false, true, true, false, 42},
                          Rival{true, true, false, false, std::nullopt}));
  EXPECT_EQ(levelAsked, 1);
}

}  // namespace
}  // namespace orva
