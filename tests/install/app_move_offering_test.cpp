// The move offer with a scripted alert over real folders: when it asks, what a refusal keeps, and
// what a move sets going (the record, the menu entry, the copies that quit, the restart).
#include <gmock/gmock.h>

#include "bundle_fixture.h"
#include "install/app_move_alert.h"
#include "install/app_move_offer.h"
#include "install/app_move_offering.h"
#include "install/bundle_info.h"
#include "install/bundle_signer.h"
#include "install/bundle_trust.h"
#include "install/update_client.h"
#include "platform/crypto/ed25519.h"
#include "platform/desktop_entry.h"
#include "platform/settings/settings.h"
#include "platform/trash.h"
#include "platform/tree_copy.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

namespace fs = std::filesystem;
using Answer = AppMoveAlert::Answer;

// Stands in for the real alert: gives the scripted answer at once and keeps what it was asked and
// told, so a test can check the texts and how often the user would have been bothered.
class ScriptedMoveAlert : public AppMoveAlert {
 public:
  struct Asked {
    std::string title, detail, confirm, later;
  };

  Answer ask(const std::string& title, const std::string& detail, const std::string& confirm,
             const std::string& later) override {
    asked.push_back({title, detail, confirm, later});
    return answer;
  }
  void tellFailure(const std::string& title, const std::string& detail) override {
    failures.push_back(title + " / " + detail);
  }

  // A test that sets no answer therefore plays a user who refuses.
  Answer answer = Answer::later;
  std::vector<Asked> asked;
  std::vector<std::string> failures;
};

void placeSignedCopy(const fs::path& where, const std::string& build, bool release,
                     const Ed25519::KeyPair& maker) {
  // With `release` the copy is signed with the maker's key; without it the bundle gets a manifest
  // but no signature of the maker, which makes it a copy of another kind.
  const test::BundleFixture fixture;
  fixture.writeInfo("com.ondrelo.quillbeamapp.host", build);
  if (release) {
    fixture.sign(maker);
  } else {
    ASSERT_EQ(BundleSigner::writeManifest(fixture.bundle()), std::nullopt);
  }
  fs::create_directories(where.parent_path());
  // `where` must not exist yet, since cp would put the bundle inside an existing folder instead of
  // at that path.
  ASSERT_EQ(UpdateClient::run("/bin/cp", {"-a", "--", fixture.bundle(), where}), 0);
}

// A signed build 50 lies in Downloads under a temporary home, and the applications folder beside
// it starts out missing. Files are really copied, moved and trashed, while the effects outside the
// file system (registering, quitting, opening, terminating) are written to `calls` in the order
// they happen.
class MoveOffer : public testing::Test {
 protected:
  MoveOffer() { placeSignedCopy(download, "50", true, maker); }

  // Built anew for each offer, because the offer takes the parts by value and a test may change
  // one of them first. They point into the fixture, so they must not outlive it.
  AppMoveOffering::Parts parts() {
    return {
        .bundle = download,
        .home = home.path(),
        .build = 50,
        .developerID = true,
        .folders = {home / "opt", {home / ".local" / "opt"}},
        .relocate = {.trust = &trust,
                     .swap = {},
                     .copy = TreeCopy::copy,
                     .discard =
                         [this](const fs::path& item) {
                           // The Trash lies under the temporary home too, which keeps the tests
                           // away from the user's own. A default error_code reports success.
                           const auto put = Trash::put(item, home / "Trash");
                           if (const auto* failed = std::get_if<std::error_code>(&put)) {
                             return *failed;
                           }
                           return std::error_code();
                         }},
        .texts = &texts,
        .loginItemOn = [this] { return loginItemOn; },
        .registerApp = [this](const fs::path& app) { calls.push_back("register " + app.string()); },
        .quitCopies = [this](const fs::path& app) { calls.push_back("quit " + app.string()); },
        .openAfterExit =
            [this](const fs::path& app) {
              calls.push_back("open " + app.string());
              return openStarts;
            },
        .terminate = [this] { calls.push_back("terminate"); },
    };
  }

  bool offer() { return AppMoveOffering::offerIfNeeded(settings, alert, parts()); }

  // Declared first because the paths and the settings file below are built from it; likewise
  // `maker` comes before `trust`, which pins its public key.
  test::TempDir home;
  fs::path download = home / "Downloads" / "orva-host";
  fs::path place = home / "opt" / "orva-host";
  Ed25519::KeyPair maker = Ed25519::generate();
  BundleTrust trust{{.pinned = {maker.publicKey}}};
  Texts texts;
  Settings settings{home / "settings.json"};
  ScriptedMoveAlert alert;
  bool loginItemOn = false;
  // Set to false to play a new copy that could not be started.
  bool openStarts = true;
  std::vector<std::string> calls;
};

// Two copies lie outside the guarded folders, one of them right at the place a move would lead to,
// and the third case has no bundle at all. None of them may bring up the alert.
TEST_F(MoveOffer, CopiesOutsideGuardedFoldersAreNotAsked) {
  for (const auto& bundle : {home / "opt" / "orva-host", home / "tools" / "orva-host"}) {
    auto from = parts();
    from.bundle = bundle;
    EXPECT_FALSE(AppMoveOffering::offerIfNeeded(settings, alert, std::move(from)));
  }
  auto unbundled = parts();
  unbundled.bundle.reset();
  EXPECT_FALSE(AppMoveOffering::offerIfNeeded(settings, alert, std::move(unbundled)));
  EXPECT_TRUE(alert.asked.empty());
}

// The scripted answer is "later" here. The refusal is stored as verb, build and path joined by
// tabs, and the second offer finds that key and returns before asking.
TEST_F(MoveOffer, ARefusalIsKeptForThisBuildHere) {
  EXPECT_FALSE(offer());
  ASSERT_EQ(alert.asked.size(), 1u);
  EXPECT_EQ(alert.asked[0].title, "ORVA를 응용 프로그램 폴더로 옮길게요");
  EXPECT_EQ(alert.asked[0].confirm, "옮기기");
  EXPECT_EQ(alert.asked[0].later, "나중에");
  EXPECT_THAT(alert.asked[0].detail, testing::StartsWith("지금 ORVA가 다운로드 폴더에 있어요."));
  EXPECT_EQ(AppMoveOffer::declined(settings),
            std::vector<std::string>{"move\t50\t" + download.string()});

  EXPECT_FALSE(offer());
  EXPECT_EQ(alert.asked.size(), 1u);  // not asked again
  EXPECT_TRUE(fs::exists(download));
  EXPECT_TRUE(calls.empty());
}

// Closing the alert is no decision: nothing is recorded, so the second offer asks again, unlike
// after "later".
TEST_F(MoveOffer, AnAlertClosedWithoutAnAnswerAsksAgainNextTime) {
  alert.answer = Answer::closed;
  EXPECT_FALSE(offer());
  EXPECT_FALSE(offer());
  EXPECT_EQ(alert.asked.size(), 2u);
  EXPECT_TRUE(AppMoveOffer::declined(settings).empty());
}

TEST_F(MoveOffer, APlaceThatMayNotBeTouchedIsNeverOffered) {
  // Build 40 is older than the running 50 and would be replaced if it were of the same kind. It
  // lacks the maker's signature, so the place is blocked and the user is not asked about a move
  // that could not happen.
  placeSignedCopy(place, "40", false, maker);
  EXPECT_FALSE(offer());
  EXPECT_TRUE(alert.asked.empty());
}

TEST_F(MoveOffer, ConsentMovesRecordsAndRestartsFromTheNewPlace) {
  alert.answer = Answer::confirm;
  loginItemOn = true;
  EXPECT_TRUE(offer());

  EXPECT_EQ(BundleInfo::of(place).build, "50");
  EXPECT_FALSE(fs::exists(download));
  EXPECT_EQ(settings.string("install.movedFrom"), download.string());
  EXPECT_EQ(settings.string("install.movedTo"), place.string());
  EXPECT_EQ(settings.boolean("install.loginItemOn"), true);
  // The order matters: the new copy is registered and other copies quit before it is opened, and
  // this program ends last, once the opening has worked.
  EXPECT_EQ(calls, (std::vector<std::string>{"register " + place.string(), "quit " + place.string(),
                                             "open " + place.string(), "terminate"}));
  EXPECT_TRUE(AppMoveOffer::declined(settings).empty());
}

TEST_F(MoveOffer, AnInstalledCopyIsOpenedAndOnlyQuitWhenItStartsAtLogin) {
  // Build 52 is newer than the running 50, so the plan is to open it instead of copying over it.
  // Nothing is registered in that case, as `calls` shows.
  placeSignedCopy(place, "52", true, maker);
  alert.answer = Answer::confirm;
  for (const bool login : {false, true}) {
    SCOPED_TRACE(login);
    // The first round put the download in the Trash, so the second needs a new one; `place` keeps
    // its copy throughout.
    if (login) placeSignedCopy(download, "50", true, maker);
    loginItemOn = login;
    calls.clear();
    EXPECT_TRUE(offer());
    EXPECT_EQ(alert.asked.back().title, "응용 프로그램 폴더의 ORVA를 열게요");
    EXPECT_EQ(alert.asked.back().confirm, "열기");
    std::vector<std::string> expected{"open " + place.string(), "terminate"};
    // The quit comes before the opening, hence the insertion at the front.
    if (login) expected.insert(expected.begin(), "quit " + place.string());
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(BundleInfo::of(place).build, "52");
  }
}

TEST_F(MoveOffer, AFailedMoveIsToldRefusedAndTheProgramKeepsRunning) {
  alert.answer = Answer::confirm;
  auto failing = parts();
  // The copy step fails as on a full disk without writing anything, which makes the whole move
  // fail after the user has agreed.
  failing.relocate.copy = [](const fs::path&, const fs::path& to) {
    return std::optional(FileFailure{to, std::make_error_code(std::errc::no_space_on_device)});
  };
  EXPECT_FALSE(AppMoveOffering::offerIfNeeded(settings, alert, std::move(failing)));
  EXPECT_EQ(alert.failures,
            std::vector<std::string>{
                "ORVA를 옮기지 못했어요 / Finder에서 ORVA를 응용 프로그램 폴더로 끌어다 놓은 뒤 "
                "다시 열어 주세요."});
  // A failed move is stored like a refusal, so the same build in the same folder does not ask
  // again at the next start.
  EXPECT_EQ(AppMoveOffer::declined(settings).size(), 1u);
  EXPECT_EQ(settings.value("install.movedFrom"), std::nullopt);
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(fs::exists(download));
}

TEST_F(MoveOffer, WithoutARelaunchTheProgramStaysAndTheRecordWaits) {
  alert.answer = Answer::confirm;
  openStarts = false;
  // The move itself succeeded, but offer() returns false so that the caller keeps running. The
  // record stays for the new copy to finish at its own first start.
  EXPECT_FALSE(offer());
  EXPECT_EQ(calls.back(), "open " + place.string());  // never terminated
  EXPECT_EQ(settings.string("install.movedTo"), place.string());
}

TEST(MoveMenuEntry, NamesTheLauncherAtTheNewPlace) {
  const test::TempDir data;
  // Sends the menu entry into the temporary folder. The variable has to stay set until the entry's
  // path has been asked for, and it is cleared before the first assertion so that a failure here
  // cannot leave it to later tests.
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  const fs::path bundle = "/opt/orva host";
  const bool written = AppMoveOffering::registerApplication(bundle);
  const auto file = AppMoveOffering::applicationEntryFile();
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(written);
  EXPECT_EQ(file, data / "applications" / "orva-host.desktop");
  std::error_code error;
  const auto entry = DesktopEntry::read(file, error);
  ASSERT_TRUE(entry) << error.message();
  // The folder name contains a space, so this also shows that the path is quoted in the entry and
  // comes back as one argument, not two.
  EXPECT_EQ(entry->execArguments(), std::vector<std::string>{"/opt/orva host/orva-host"});
  EXPECT_EQ(entry->value("Type"), "Application");
}

}  // namespace
}  // namespace orva
