// The version row: what the updater's published values make of its line and its install button.
#include <gmock/gmock.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "install/app_updater.h"
#include "install/refusing_update_steps.h"
#include "install/update_installer.h"
#include "menu_texts_fixture.h"
#include "panel/model/mac_menu_state.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/settings/settings.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using Phase = UpdatePhase;
using Published = UpdaterPublished;

constexpr const char* kTitle = "1.4 (57)";
constexpr const char* kStagedTitle = "1.5 (60)";
constexpr const char* kUpdatedFrom = "1.3 (52)";

struct VersionRow {
  const char* name;
  Published updater;
  const char* line;
  bool canUpdateNow;
};

// The updater as it stands between launches and checks, in the given phase: idle, nothing
// staged, no phone, so the gate would let the panel install.
Published quiet(Phase phase) {
  Published updater;
  updater.phase = std::move(phase);
  updater.installFromMenuAllowed = true;
  return updater;
}

// A verified copy waiting, and the gate as a logged-in phone leaves it: closed.
Published readyWithAPhone() {
  Published updater = quiet(Phase::ready(kStagedTitle));
  updater.staged = true;
  updater.sessionActive = true;
  updater.installFromMenuAllowed = false;
  return updater;
}

Published readyAlone() {
  Published updater = quiet(Phase::ready(kStagedTitle));
  updater.staged = true;
  return updater;
}

Published with(Published updater, bool Published::*flag, bool value) {
  updater.*flag = value;
  return updater;
}

Published updatedFrom(Published updater, const char* title) {
  updater.updatedFrom = title;
  return updater;
}

const std::vector<VersionRow> kRows = {
    // Every reason updating is off.
    {"OffWithoutTheMakersSignature", quiet(Phase::off(UpdateOff::notDeveloperID)),
     "이 Mac에서 직접 만든 앱이라 자동 업데이트를 하지 않아요", false},
    {"OffWhenTranslocated", quiet(Phase::off(UpdateOff::translocated)),
     "응용 프로그램 폴더로 옮기면 자동으로 업데이트돼요", false},
    {"OffInAGuardedFolder", quiet(Phase::off(UpdateOff::guardedFolder)),
     "응용 프로그램 폴더로 옮기면 자동으로 업데이트돼요", false},
    {"OffWhenThisUserMayNotReplaceIt", quiet(Phase::off(UpdateOff::notWritable)),
     "이 사용자 계정으로는 자동 업데이트가 안 돼요", false},
    {"OffWhenTurnedOff", quiet(Phase::off(UpdateOff::turnedOff)), "자동 업데이트 꺼짐", false},
    // Off, even with a copy staged and the gate open, never offers the button.
    {"OffNeverOffersTheButton",
     with(quiet(Phase::off(UpdateOff::turnedOff)), &Published::staged, true), "자동 업데이트 꺼짐",
     false},

    // Ready: the button only when the copy is staged and the gate admits the panel's install.
    {"ReadyWithAPhoneWaitsForItToLeave", readyWithAPhone(),
     "1.5 (60) 준비됨 · 아이폰 연결이 끝나면 바뀌어요", false},
    {"ReadyWithoutAPhoneOffersTheButton", readyAlone(), "새 버전 1.5 (60) 준비됨", true},
    {"ReadyButNothingStaged", with(readyAlone(), &Published::staged, false),
     "새 버전 1.5 (60) 준비됨", false},
    {"ReadyButTheGateRefuses", with(readyAlone(), &Published::installFromMenuAllowed, false),
     "새 버전 1.5 (60) 준비됨", false},

    // Current: a roll-back outranks a recent update.
    {"CurrentAfterARollBack",
     updatedFrom(with(quiet(Phase::current()), &Published::rolledBack, true), kUpdatedFrom),
     "새 버전이 이 Mac에서 켜지지 않아 이전 버전으로 되돌렸어요 · 다음 버전이 나오면 다시 "
     "업데이트해요",
     false},
    {"CurrentAfterAnUpdate", updatedFrom(quiet(Phase::current()), kUpdatedFrom),
     "1.3 (52)에서 업데이트됐어요 · 자동으로 최신 버전을 유지해요", false},
    {"Current", quiet(Phase::current()), "자동으로 최신 버전을 유지해요", false},
    // A stale staged flag outside the ready phase offers nothing.
    {"CurrentWithAStagedFlag", with(quiet(Phase::current()), &Published::staged, true),
     "자동으로 최신 버전을 유지해요", false},

    {"WaitingForPhones", quiet(Phase::waitingForPhones()),
     "새 버전이 있어요 · 아이폰 앱이 업데이트되면 바꿀게요", false},
    {"Downloading", quiet(Phase::downloading()), "새 버전을 받는 중…", false},
    {"InstallingWithTheCopyStillStaged", with(quiet(Phase::installing()), &Published::staged, true),
     "새 버전으로 바꾸는 중…", false},
};

class AppVersionRows : public testing::TestWithParam<VersionRow> {};

TEST_P(AppVersionRows, LineAndButton) {
  const VersionRow& row = GetParam();
  const Texts korean;
  for (const bool phoneIsNewer : {false, true}) {
    const Published updater = with(row.updater, &Published::phoneIsNewer, phoneIsNewer);
    const auto version = MacMenuState::AppVersion::from(updater, kTitle, korean);
    EXPECT_EQ(version.title, kTitle);
    EXPECT_EQ(version.line, row.line);
    EXPECT_EQ(version.canUpdateNow, row.canUpdateNow);
    EXPECT_EQ(version.phoneIsNewer, phoneIsNewer);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AppVersionRows, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

bool containsHangul(const std::string& text) {
  // Hangul syllables and letters all encode with a lead byte from 0xEA to 0xED in UTF-8; the
  // rows' other signs ("·", "…") do not.
  for (const unsigned char byte : text) {
    if (byte >= 0xEA && byte <= 0xED) return true;
  }
  return false;
}

// An English desktop reads every line of the row in English, with the titles filled in.
TEST(AppVersionEnglish, EveryLineIsTranslated) {
  const Texts& english = test::textsIn(test::Language::english);
  for (const VersionRow& row : kRows) {
    const std::string line = MacMenuState::AppVersion::from(row.updater, kTitle, english).line;
    EXPECT_FALSE(containsHangul(line)) << row.name << ": " << line;
  }
  EXPECT_THAT(MacMenuState::AppVersion::from(readyWithAPhone(), kTitle, english).line,
              testing::HasSubstr(kStagedTitle));
  EXPECT_THAT(MacMenuState::AppVersion::from(updatedFrom(quiet(Phase::current()), kUpdatedFrom),
                                             kTitle, english)
                  .line,
              testing::HasSubstr(kUpdatedFrom));
}

// The live binding's path: this build's updater, which stays off, under the unbundled title.
TEST(AppVersionFromTheUpdater, ShowsWhyUpdatingIsOffAndNoButton) {
  const test::TempDir dir;
  auto mainQueue = SerialQueue::make("qba.main", SerialQueue::QoS::userInitiated,
                                     std::make_shared<test::ManualClock>());
  AppUpdater updater(std::make_shared<Settings>(dir.path() / "settings.json"), std::nullopt, false,
                     mainQueue, {}, test::refusingUpdateSteps());
  EXPECT_EQ(updater.reason(), UpdateOff::notDeveloperID) << "an unbundled run is no release";
  const Published published = updater.published();
  EXPECT_EQ(published.phase, Phase::off(updater.reason()));
  EXPECT_FALSE(published.staged);
  EXPECT_FALSE(published.updatedFrom.has_value());

  const Texts korean;
  const auto version =
      MacMenuState::AppVersion::from(published, UpdateInstaller::currentTitle(), korean);
  EXPECT_EQ(version, (MacMenuState::AppVersion{"? (?)", updateOffLine(updater.reason(), korean),
                                               false, false}));
}

}  // namespace
}  // namespace orva
