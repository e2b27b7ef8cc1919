/*
 * Builds menu states and compares what the panel's model functions derive from them: the order of
 * the sections, the rows and note of the permission card, and a few short texts. The section and
 * permission tests start from a fresh ready state, change a few flags and compare whole lists, so
 * an extra, missing or misplaced entry fails. The remaining tests run small tables of inputs and
 * expected results. Nothing is drawn and no action is invoked, so a failure points at the model's
 * rules and not at the interface.
 */
#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/host_controller.h"
#include "menu_texts_fixture.h"
#include "panel/model/panel_sections.h"
#include "panel/model/permission_rows.h"
#include "panel/model/remaining_time.h"
#include "panel/model/sound_line.h"
#include "panel_fixture.h"

namespace orva {
namespace {

using Section = PanelSection;
using testing::ElementsAreArray;

// Returned by value, so what one case changes cannot reach the next. As the first case shows, it
// stands for a state with all permissions, a paired phone and no open pairing window.
MacMenuState ready() { return test::readyState(MenuTexts(test::textsIn(test::Language::korean))); }

// One row of the table: a change applied to the ready state and the complete list expected
// afterwards.
struct SectionsCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  std::string name;
  // Edits the state in place and touches just the fields the case is about; the rest stays as
  // ready() set it.
  std::function<void(MacMenuState&)> change;
  // Listed from top to bottom, since the order is compared too.
  std::vector<Section> sections;
};

class PanelSectionsTest : public testing::TestWithParam<SectionsCase> {};

TEST_P(PanelSectionsTest, ShowsEachSectionOnlyUnderItsCondition) {
  MacMenuState state = ready();
  GetParam().change(state);
  // Matches length and order exactly, so a new section has to be added to each case in which it
  // appears.
  EXPECT_THAT(panelSections(state), ElementsAreArray(GetParam().sections));
}

// 438,000 hours after the clock's epoch. A fixed value keeps the cases independent of the time at
// which they run.
const Date kSoon = Date(std::chrono::hours(24 * 365 * 50));

INSTANTIATE_TEST_SUITE_P(
    Snapshots, PanelSectionsTest,
    testing::Values(
        SectionsCase{"AllWellWithAPairedPhone",
                     [](MacMenuState&) {},
                     {Section::header, Section::iPhonesRow, Section::details, Section::footer}},
        SectionsCase{"ScreenRecordingMissing",
                     [](MacMenuState& s) { s.hasScreenRecording = false; },
                     {Section::header, Section::missingPermissions, Section::iPhonesRow,
                      Section::details, Section::footer}},
        SectionsCase{"OnlyLocalNetworkBlocked",
                     [](MacMenuState& s) { s.localNetworkBlocked = true; },
                     {Section::header, Section::missingPermissions, Section::iPhonesRow,
                      Section::details, Section::footer}},
        SectionsCase{"PhoneConnected",
                     [](MacMenuState& s) { s.connectedClient = "민지의 iPhone"; },
                     {Section::header, Section::connectionCard, Section::iPhonesRow,
                      Section::details, Section::footer}},
        SectionsCase{"PairingWindowOpen",
                     [](MacMenuState& s) { s.pairing.openUntil = kSoon; },
                     {Section::header, Section::connectCard, Section::details, Section::footer}},
        SectionsCase{"AlwaysOpenWithoutPhones",
                     [](MacMenuState& s) {
                       // The paired phone has to go as well: the case covers pairing that is open
                       // permanently while there is no phone to list.
                       s.pairing.devices.clear();
                       s.pairing.alwaysOpen = true;
                     },
                     {Section::header, Section::connectCard, Section::details, Section::footer}},
        SectionsCase{"StoreProblemWithoutWindow",
                     [](MacMenuState& s) { s.pairing.storeProblem = "읽을 수 없어요"; },
                     {Section::header, Section::connectCard, Section::details, Section::footer}},
        SectionsCase{"TemporaryPasswordWithoutPairingCard",
                     [](MacMenuState& s) { s.passwordTemporary = true; },
                     {Section::header, Section::iPhonesRow, Section::passwordTemporaryCard,
                      Section::details, Section::footer}},
        SectionsCase{"TemporaryPasswordInsideThePairingCard",
                     [](MacMenuState& s) {
                       // With both set, the expected list has the pairing card but no separate
                       // password card, unlike the case before, where the password flag stands
                       // alone.
                       s.passwordTemporary = true;
                       s.pairing.openUntil = kSoon;
                     },
                     {Section::header, Section::connectCard, Section::details, Section::footer}},
        SectionsCase{"NewerPhoneAndRemoteAllowed",
                     [](MacMenuState& s) {
                       // Two independent flags in one case also fix their order: the card for the
                       // newer phone comes above the remote access row.
                       s.appVersion.phoneIsNewer = true;
                       s.remoteCanEnable = true;
                     },
                     {Section::header, Section::iPhonesRow, Section::newerPhoneCard,
                      Section::remoteAccessRow, Section::details, Section::footer}},
        SectionsCase{"RemoteOnButNoLongerAllowed",
                     [](MacMenuState& s) { s.remoteEnabled = true; },
                     {Section::header, Section::iPhonesRow, Section::remoteAccessRow,
                      Section::details, Section::footer}},
        SectionsCase{"EverythingAtOnce",
                     [](MacMenuState& s) {
                       // Fixes the relative order of the optional sections. The iPhones row is
                       // absent because the pairing card takes its place, as in the other cases
                       // with an open window.
                       s.hasAccessibility = false;
                       s.connectedClient = "민지의 iPhone";
                       s.pairing.openUntil = kSoon;
                       s.appVersion.phoneIsNewer = true;
                       s.remoteEnabled = true;
                     },
                     {Section::header, Section::missingPermissions, Section::connectionCard,
                      Section::connectCard, Section::newerPhoneCard, Section::remoteAccessRow,
                      Section::details, Section::footer}}),
    [](const auto& info) { return info.param.name; });

// --- the permission card's rows ---

struct PermissionsCase {
  // True means granted here and in the next field, while localBlocked is true when something is
  // wrong. All is well at true, true, false.
  bool screen;
  bool accessibility;
  bool localBlocked;
  // The missing permissions in the order of their rows: screen recording, accessibility, local
  // network.
  std::vector<PermissionRow::Kind> kinds;
  // One entry for each row, parallel to kinds. The first is false because no row lies above it to
  // be separated from.
  std::vector<bool> cutLines;
  bool localNote;  // the note that only the local network is missing
};

class PermissionRowsTest : public testing::TestWithParam<PermissionsCase> {};

TEST_P(PermissionRowsTest, ListsTheMissingOnesWithCutLinesBetweenThem) {
  const auto& c = GetParam();
  MacMenuState state = ready();
  state.hasScreenRecording = c.screen;
  state.hasAccessibility = c.accessibility;
  state.localNetworkBlocked = c.localBlocked;
  // The rows are split into two plain lists so that a failure prints either the wrong kinds or the
  // wrong lines.
  std::vector<PermissionRow::Kind> kinds;
  std::vector<bool> cutLines;
  for (const auto& row : PermissionRow::missing(state)) {
    kinds.push_back(row.kind);
    cutLines.push_back(row.cutLineAbove);
  }
  EXPECT_EQ(kinds, c.kinds);
  EXPECT_EQ(cutLines, c.cutLines);
  // The local network note is expected only when that is the sole problem. If another permission
  // is missing too, the note about quitting and reopening applies.
  EXPECT_EQ(PermissionRow::note(state),
            c.localNote ? "시스템 설정의 '로컬 네트워크'에서 ORVA for Mac을 켜 주세요. 켜면 바로 "
                          "적용돼요."
                        : "허용한 뒤 ORVA for Mac을 종료하고 다시 열어 주세요.");
}

using Kind = PermissionRow::Kind;
// Three flags give eight combinations; the one left out is true, true, false, where no permission
// is missing.
INSTANTIATE_TEST_SUITE_P(
    SevenCombinations, PermissionRowsTest,
    testing::Values(
        PermissionsCase{false, true, false, {Kind::screenRecording}, {false}, false},
        PermissionsCase{true, false, false, {Kind::accessibility}, {false}, false},
        PermissionsCase{true, true, true, {Kind::localNetwork}, {false}, true},
        PermissionsCase{false,
                        false,
                        false,
                        {Kind::screenRecording, Kind::accessibility},
                        {false, true},
                        false},
        PermissionsCase{
            false, true, true, {Kind::screenRecording, Kind::localNetwork}, {false, true}, false},
        PermissionsCase{
            true, false, true, {Kind::accessibility, Kind::localNetwork}, {false, true}, false},
        PermissionsCase{false,
                        false,
                        true,
                        {Kind::screenRecording, Kind::accessibility, Kind::localNetwork},
                        {false, true, true},
                        false}));

TEST(PermissionRowTest, EachRowCallsItsOwnSlot) {
  // All three permissions are made missing so that each kind of row appears once, at a known
  // index.
  MacMenuState state = ready();
  state.hasScreenRecording = false;
  state.hasAccessibility = false;
  state.localNetworkBlocked = true;
  state.canOpenFirewallSettings = true;
  const auto rows = PermissionRow::missing(state);
  // Must stop the test on failure, because the lines below index up to 2.
  ASSERT_EQ(rows.size(), 3u);
  // Compares which member of MacMenuActions the row refers to; nothing is called.
  EXPECT_EQ(rows[0].action, &MacMenuActions::requestScreenRecording);
  EXPECT_EQ(rows[1].action, &MacMenuActions::requestAccessibility);
  EXPECT_EQ(rows[2].action, &MacMenuActions::openLocalNetworkSettings);
  // The row itself must stay at index 2 and only lose its action, so whoever uses a row has to
  // expect a null one.
  state.canOpenFirewallSettings = false;
  EXPECT_EQ(PermissionRow::missing(state)[2].action, nullptr)
      << "nothing to open where no firewall settings program is installed";
}

// --- small texts ---

TEST(RemainingTimeTest, MinutesAndTwoDigitSecondsCutTowardsZero) {
  using namespace std::chrono_literals;
  // Any fixed moment would do, since the current time is passed in and just the difference counts.
  const Date now = kSoon;
  // Fractions are dropped, so 1999 ms gives 0:01 and 999 ms gives 0:00. Times already past stay at
  // 0:00, and minutes are not carried into hours: 3600 s gives 60:00.
  const std::vector<std::pair<Duration, std::string>> cases = {
      {300s, "5:00"}, {245s, "4:05"}, {59s, "0:59"}, {1999ms, "0:01"}, {999ms, "0:00"},
      {0s, "0:00"},   {-5s, "0:00"},  {-1h, "0:00"}, {3600s, "60:00"}};
  for (const auto& [left, text] : cases) {
    EXPECT_EQ(remainingTime(now + left, now), text) << left.count();
  }
}

TEST(SoundLineTest, TheSpeakersOnlyCountWhileTheSoundGoesToThePhone) {
  using Sound = MacMenuState::Sound;
  // No table is loaded, and the lines are expected in Korean, the language in which the texts are
  // written in the source.
  const Texts korean;
  // Each of the three sound states with the speakers on and muted. Muting changes the line for
  // toPhone and leaves the other two as they are.
  const std::vector<std::tuple<Sound, bool, std::string>> cases = {
      {Sound::off, false, "화면을 보내는 중 · 소리 꺼짐"},
      {Sound::off, true, "화면을 보내는 중 · 소리 꺼짐"},
      {Sound::toPhone, false, "화면과 소리를 보내는 중"},
      {Sound::toPhone, true, "화면과 소리를 보내는 중 · Mac은 무음"},
      {Sound::unavailable, false, "화면을 보내는 중 · 소리를 가져오지 못함"},
      {Sound::unavailable, true, "화면을 보내는 중 · 소리를 가져오지 못함"}};
  for (const auto& [sound, muted, line] : cases) {
    // A new state for each case, so that the line depends on these two fields and on defaults
    // alone.
    MacMenuState state;
    state.sound = sound;
    state.macSpeakerMuted = muted;
    EXPECT_EQ(soundLine(state, korean), line);
  }
}

TEST(PasswordRuleTest, CountsNormalisedCharactersNotBytes) {
  // Eight characters are needed once hyphens and blanks are gone: abcd-efgh keeps eight and
  // passes, abcdefg- keeps seven and fails. Seven Hangul syllables fail although they take 21
  // bytes in UTF-8, and eight hyphens leave nothing to count.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"abcdefg-", false},        {"abcd-efgh", true},
      {"ABCDEFGH", true},         {"  abc defg  ", false},
      {"가나다라마바사", false},  {"가나다라마바사아", true},
      {"가나다라-마바사", false}, {"", false},
      {"--------", false}};
  for (const auto& [typed, accepted] : cases) {
    EXPECT_EQ(HostController::acceptsPassword(typed), accepted) << typed;
  }
}

}  // namespace
}  // namespace orva
