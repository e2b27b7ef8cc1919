// The remote-access card and its details block in every state access from outside can be in:
// the lines with their tone, icon and button, the card's paper, whether the switch can be
// turned, and the details' paragraphs in order; the numbers among them under a locale that
// writes a decimal comma.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "menu_texts_fixture.h"
#include "panel/model/remote_access_details.h"
#include "panel/model/remote_access_row.h"
#include "remote_statuses.h"
#include "support/german_locale.h"

namespace orva {

// Named so gtest can show a failing line.
void PrintTo(const RemoteAccessRow::Line& line, std::ostream* out) {
  // Both name tables are indexed by the enumerator's value, so their order has to match the order
  // of Tone and Icon, and a new enumerator needs a name here before a line can be printed with it.
  constexpr const char* kTones[] = {"neutral", "good", "warning"};
  constexpr const char* kIcons[] = {"none", "check", "warningBadge"};
  *out << "{\"" << line.text << "\", " << kTones[static_cast<int>(line.tone)] << ", "
       << kIcons[static_cast<int>(line.icon)];
  if (line.button) {
    *out << ", button \"" << line.button->title << "\" -> ";
    // The target is either the ShowDetails tag or a pointer to a member of MacMenuActions. Testing
    // for the tag first is what makes std::get<1> below valid, as it throws when the other
    // alternative is held.
    if (std::holds_alternative<RemoteAccessRow::ShowDetails>(line.button->target)) {
      *out << "showDetails";
    } else {
      // A member pointer has no printable name, so it is compared with the members the cases use;
      // one that matches neither is still printed, as "another action".
      const auto action = std::get<1>(line.button->target);
      *out << (action == &MacMenuActions::allowThisRouter            ? "allowThisRouter"
               : action == &MacMenuActions::openLocalNetworkSettings ? "openLocalNetworkSettings"
                                                                     : "another action");
    }
  }
  *out << "}";
}

// Like the overload above, this has to stay in orva itself: gtest finds PrintTo through the
// argument's namespace, and that lookup does not reach into the unnamed namespace below.
void PrintTo(RemoteAccessRow::Paper paper, std::ostream* out) {
  *out << (paper == RemoteAccessRow::Paper::card ? "card" : "warning paper");
}

namespace {

using test::active;
using test::pathFinder;
using test::problem;
using test::reachedAfter;

using Row = RemoteAccessRow;
using Status = RemoteAccessStatus;
using PhoneCheck = RemoteAccessPhoneCheck;
using Why = PathFinderWhy;
using testing::ElementsAreArray;

// Counts from the clock's epoch rather than from today, so at(9, 15) is the same 555 minutes on
// every run.
Date at(int hour, int minute) {
  return Date{} + std::chrono::hours(hour) + std::chrono::minutes(minute);
}

// Stands in for the locale's short time of day.
std::string clockTime(Date date) {
  // Works on the plain count since the epoch, with no time zone, so the machine's settings cannot
  // change the expected text. For at(9, 15) the count is 555: 555 / 60 % 24 gives 9 and 555 % 60
  // gives 15, written "09:15". The % 24 drops whole days.
  const auto minutes =
      std::chrono::duration_cast<std::chrono::minutes>(date.time_since_epoch()).count();
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(minutes / 60 % 24),
                static_cast<long long>(minutes % 60));
  return text;
}

// The time is fixed at 09:15, which is why each phone-check note in the table ends with it; only
// the probe's outcome varies.
PhoneCheck phoneCheck(OutsideProbe probe) { return PhoneCheck{probe, "집", at(9, 15)}; }
// A failed attempt has no duration worth showing and no known mapping on either side. The notes
// expected for it carry the outcome and the time but no seconds.
PunchCheck notReached(Date when) {
  return PunchCheck{false, 0, MappingKind::unknown, MappingKind::unknown, when};
}

// The button shared by the warnings whose explanation is in the details block; it carries the tag
// instead of an action.
const Row::Button kWhy{"이유 보기", Row::ShowDetails{}};
// These builders tie each tone to its one icon, so a case states only the text and, for a warning,
// the button. The trailing empty braces leave the optional button unset.
Row::Line neutral(std::string text) {
  return {std::move(text), Row::Tone::neutral, Row::Icon::none, {}};
}
Row::Line good(std::string text) {
  return {std::move(text), Row::Tone::good, Row::Icon::check, {}};
}
Row::Line warning(std::string text, Row::Button button) {
  return {std::move(text), Row::Tone::warning, Row::Icon::warningBadge, std::move(button)};
}
// For a warning that offers nothing to press, as when local network access is needed but no
// settings program is installed.
Row::Line warning(std::string text) {
  return {std::move(text), Row::Tone::warning, Row::Icon::warningBadge, std::nullopt};
}

// The short line on the card. kBatteryNote below is the longer paragraph in the details, and the
// two do not always come together: when the phone got no answer on battery, the note is expected
// but this line is not.
const std::string kOnBattery = "배터리 사용 중에는 Mac이 잠들면 연결되지 않아요";
const std::string kBatteryNote =
    "배터리로 쓰는 중에는 Mac이 잠들면 밖에서 연결되지 않습니다. 전원에 연결해 두세요.";
const std::string kMainsNote =
    "전원에 연결된 동안 Mac이 스스로 잠들지 않게 합니다. 뚜껑을 닫으면 잠들어 연결되지 "
    "않습니다.";
// Starts with a space because it is joined straight onto a finished sentence.
const std::string kInstead = " 대신 아이폰과 Mac이 서로 길을 찾아 바로 이어요.";
// Has no full stop because some cases put a reason in brackets before it: kNoPorts + "(공유기가 거절함 ·
// 코드 718)." + kInstead. Cases without a reason add just the stop.
const std::string kNoPorts = "이 공유기는 포트를 자동으로 열지 않아요";

// One row of the table: the inputs come first, then what the card and the details should show for
// them. The defaults describe a switched-on Mac on mains power with no check results, so a case
// names only what differs. Designated initializers must follow the order of declaration, so a new
// field's position limits where the cases can name it.
struct Case {
  const char* name = "";
  Status status{};
  bool isEnabled = true;
  bool canEnable = true;
  bool onBattery = false;
  std::optional<PhoneCheck> phoneCheck = std::nullopt;
  HelperRooms rooms = HelperRooms::off;
  // Kept apart from punchCheck because each gets its own note with its own opening words; when
  // both are set, this one is expected first.
  std::optional<PunchCheck> lastDoor = std::nullopt;
  std::optional<PunchCheck> punchCheck = std::nullopt;
  bool firewallSettings = true;  // a settings program of the local firewall is installed

  // Expected results from here on. The lists are compared whole, so a case that leaves one out
  // expects it to be empty.
  std::vector<Row::Line> lines{};
  // Not implied by the tone of the lines: the case of another router has a warning line and still
  // expects the ordinary card.
  Row::Paper paper = Row::Paper::card;
  // Not the same as canEnable: with access on and no phone registered, canEnable is false but the
  // switch must still turn, or it could not be switched off.
  bool switchEnabled = true;
  std::vector<std::string> notes{};
};

// Built on the first call and shared by both tests that walk it. The cases also fix the order of
// the notes: the route and its helper, the phone's check, the power note, then the last door and
// the punch test. A reached or impossible phone check leaves the line good, while no answer or a
// wrong answer turns it into a warning. Two or more routers add a note with their number; one
// router adds none. Durations are expected in seconds with one decimal, so 1234 ms reads 1.2.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      {.name = "active through one router",
       .status = active("집", 1),
       .lines = {good("밖에서도 연결할 수 있어요 · 집")},
       .notes = {kMainsNote}},
      {.name = "active at a place without a name",
       .status = active("", 1),
       .lines = {good("밖에서도 연결할 수 있어요")},
       .notes = {kMainsNote}},
      {.name = "active through three routers on battery, rooms ready behind it",
       .status = active("집", 3),
       .onBattery = true,
       .phoneCheck = phoneCheck(OutsideProbe::reached),
       .rooms = HelperRooms::ready,
       .lines = {good("밖에서도 연결할 수 있어요 · 집"), neutral(kOnBattery)},
       .notes = {"공유기 3대가 이어져 있어 모두 자동으로 열었습니다.",
                 "공유기 길이 막히면 자동 길 찾기로 이어요.", "아이폰 확인: 밖에서 연결됨 · 09:15",
                 kBatteryNote}},
      {.name = "active, the phone had no mobile data to check with",
       .status = active("집", 1),
       .phoneCheck = phoneCheck(OutsideProbe::noCellular),
       .lines = {good("밖에서도 연결할 수 있어요 · 집")},
       .notes = {"아이폰 확인: 확인 못 함 (모바일 데이터 꺼짐) · 09:15", kMainsNote}},
      {.name = "active, the phone got no answer from outside",
       .status = active("집", 1),
       .onBattery = true,
       .phoneCheck = phoneCheck(OutsideProbe::noAnswer),
       .lines = {warning("켜져 있지만 아이폰이 밖에서 닿지 못했어요", kWhy)},
       .paper = Row::Paper::warning,
       .notes = {"아이폰 확인: 밖에서 닿지 않음 (통신사·모뎀·방화벽 확인) · 09:15", kBatteryNote}},
      {.name = "active, another device answered the phone",
       .status = active("집", 2),
       .phoneCheck = phoneCheck(OutsideProbe::wrongAnswer),
       .lines = {warning("켜져 있지만 아이폰이 밖에서 닿지 못했어요", kWhy)},
       .paper = Row::Paper::warning,
       .notes = {"공유기 2대가 이어져 있어 모두 자동으로 열었습니다.",
                 "아이폰 확인: 다른 기기가 응답함 · 09:15", kMainsNote}},
      {.name = "active, with the last door and punch test after the rest",
       .status = active("집", 1),
       .phoneCheck = phoneCheck(OutsideProbe::reached),
       .lastDoor = reachedAfter(1500, at(9, 20)),
       .punchCheck = reachedAfter(1234, at(9, 25)),
       .lines = {good("밖에서도 연결할 수 있어요 · 집")},
       .notes = {"아이폰 확인: 밖에서 연결됨 · 09:15", kMainsNote,
                 "자동 길 찾기: 연결됨 · 1.5초 · 09:20",
                 "자동 길 찾기 시험: 연결됨 · 1.2초 · 09:25"}},
      {.name = "path finder, rooms connecting, on battery",
       .status = pathFinder("집", Why::noUPnP),
       .onBattery = true,
       .rooms = HelperRooms::connecting,
       .lines = {neutral("밖에서 연결을 준비하는 중…")},
       .notes = {kNoPorts + "." + kInstead, "연결 도우미에 연결하는 중…"}},
      {.name = "path finder, no room open yet",
       .status = pathFinder("집", Why::noUPnP),
       .rooms = HelperRooms::off,
       .lines = {neutral("밖에서 연결을 준비하는 중…")},
       .notes = {kNoPorts + "." + kInstead, "연결 도우미에 연결하는 중…"}},
      {.name = "path finder ready after a refusal, on battery",
       .status = pathFinder("사무실", Why::refused, 718),
       .onBattery = true,
       .rooms = HelperRooms::ready,
       .lines = {good("밖에서도 연결할 수 있어요 · 사무실"), neutral(kOnBattery)},
       .notes = {kNoPorts + "(공유기가 거절함 · 코드 718)." + kInstead, "연결 도우미: 연결됨",
                 "영상·소리·조작은 서버를 거치지 않아요.", kBatteryNote}},
      {.name = "path finder ready behind two routers, at a place without a name",
       .status = pathFinder("", Why::twoRouters),
       .rooms = HelperRooms::ready,
       .lines = {good("밖에서도 연결할 수 있어요")},
       .notes = {kNoPorts + "(공유기가 두 대 이어져 있음)." + kInstead, "연결 도우미: 연결됨",
                 "영상·소리·조작은 서버를 거치지 않아요.", kMainsNote}},
      {.name = "path finder out of reach, on battery",
       .status = pathFinder("집", Why::carrierNAT),
       .onBattery = true,
       .rooms = HelperRooms::unavailable,
       .lines = {warning("지금은 밖에서 연결할 수 없어요", kWhy)},
       .paper = Row::Paper::warning,
       .notes = {"이 인터넷은 포트를 열어도 밖에서 들어올 수 없어요(통신사 공유 주소)." + kInstead,
                 "연결 도우미에 닿지 못했어요. 잠시 뒤 다시 시도해요. 같은 Wi-Fi에서는 그대로 "
                 "쓸 수 있어요."}},
      {.name = "path finder with more routers than can be mapped",
       .status = pathFinder("집", Why::tooDeep),
       .rooms = HelperRooms::connecting,
       .lastDoor = notReached(at(22, 5)),
       .lines = {neutral("밖에서 연결을 준비하는 중…")},
       .notes = {kNoPorts + "(공유기가 세 대 넘게 이어져 있음)." + kInstead,
                 "연결 도우미에 연결하는 중…", "자동 길 찾기: 아이폰이 들어오지 못함 · 22:05"}},
      {.name = "problem, the router is busy",
       .status =
           problem("공유기 포트를 열지 못했습니다. 다시 시도합니다.", OutsideState::routerBusy),
       .lines = {warning("공유기에 다시 연결하는 중…", kWhy)},
       .paper = Row::Paper::warning,
       .notes = {"공유기 포트를 열지 못했습니다. 다시 시도합니다."}},
      {.name = "problem while setting up",
       .status = problem("공유기를 찾지 못했습니다. 다시 시도합니다.", OutsideState::settingUp),
       .lines = {warning("공유기에 다시 연결하는 중…", kWhy)},
       .paper = Row::Paper::warning,
       .notes = {"공유기를 찾지 못했습니다. 다시 시도합니다."}},
      {.name = "problem, a provider-shared address",
       .status = problem("통신사 공유 주소", OutsideState::carrierNAT),
       .lines = {warning("이 인터넷에서는 밖에서 연결할 수 없어요", kWhy)},
       .paper = Row::Paper::warning,
       .notes = {"통신사 공유 주소"}},
      {.name = "problem, no network",
       .status = problem("네트워크에 연결되어 있지 않습니다.", OutsideState::noNetwork),
       .lines = {warning("인터넷에 연결되어 있지 않아요", kWhy)},
       .paper = Row::Paper::warning,
       .notes = {"네트워크에 연결되어 있지 않습니다."}},
      {.name = "problem, any other state",
       .status = problem("공유기를 찾지 못했습니다. 다시 시도합니다.", OutsideState::noUPnP),
       .lines = {warning("지금은 밖에서 연결할 수 없어요", kWhy)},
       .paper = Row::Paper::warning,
       .notes = {"공유기를 찾지 못했습니다. 다시 시도합니다."}},
      {.name = "off, a phone is registered",
       .status = {Status::Off{}},
       .isEnabled = false,
       .lastDoor = reachedAfter(1500, at(8, 0)),
       .punchCheck = notReached(at(8, 30)),
       .lines = {neutral("켜면 공유기를 자동으로 설정해 LTE·5G에서도 연결돼요")},
       .notes = {"꺼져 있습니다.", "자동 길 찾기: 연결됨 · 1.5초 · 08:00",
                 "자동 길 찾기 시험: 연결 안 됨 · 08:30"}},
      {.name = "off, no phone registered",
       .status = {Status::Off{}},
       .isEnabled = false,
       .canEnable = false,
       .lines = {neutral("먼저 집 Wi-Fi에서 아이폰을 한 대 등록하세요")},
       .switchEnabled = false,
       .notes = {"꺼져 있습니다."}},
      {.name = "on with no phone registered: it can still be switched off",
       .status = {Status::NeedsDevice{}},
       .canEnable = false,
       .lines = {neutral("먼저 집 Wi-Fi에서 아이폰을 한 대 등록하세요")},
       .notes = {"꺼져 있습니다."}},
      {.name = "working",
       .status = {Status::Working{}},
       .onBattery = true,
       .punchCheck = reachedAfter(1234, at(13, 7)),
       .lines = {neutral("공유기에 연결하는 중…")},
       .notes = {"공유기에 연결하는 중…", "자동 길 찾기 시험: 연결됨 · 1.2초 · 13:07"}},
      {.name = "another router",
       .status = {Status::OtherRouter{}},
       .lines = {warning("이 Wi-Fi의 공유기는 아직 허용하지 않았어요",
                         {"이 공유기에서도 허용", &MacMenuActions::allowThisRouter})},
       .notes = {"허용하지 않은 공유기라서 포트를 열지 않았습니다. 이 Wi-Fi에서 아이폰으로 "
                 "연결하면 안전 환경으로 등록할 수 있어요."}},
      {.name = "local network needed",
       .status = {Status::NeedsLocalNetwork{}},
       .lines = {warning("로컬 네트워크 허용이 필요해요",
                         {"시스템 설정 열기", &MacMenuActions::openLocalNetworkSettings})},
       .paper = Row::Paper::warning,
       .notes = {"공유기에 말을 걸려면 로컬 네트워크 허용이 필요합니다. 시스템 설정에서 ORVA "
                 "for Mac을 켠 뒤 이 메뉴를 다시 여세요."}},
      {.name = "local network needed, no firewall settings program",
       .status = {Status::NeedsLocalNetwork{}},
       .firewallSettings = false,
       .lines = {warning("로컬 네트워크 허용이 필요해요")},
       .paper = Row::Paper::warning,
       .notes = {"공유기에 말을 걸려면 로컬 네트워크 허용이 필요합니다. 시스템 설정에서 ORVA "
                 "for Mac을 켠 뒤 이 메뉴를 다시 여세요."}},
  };
  return table;
}

// Copies only the inputs of a case, never its expected results. State fields without a counterpart
// in Case keep their defaults, so a new input has to be added both there and here to have an
// effect.
MacMenuState snapshotOf(const Case& row) {
  MacMenuState state;
  state.remoteStatus = row.status;
  state.remoteEnabled = row.isEnabled;
  state.remoteCanEnable = row.canEnable;
  state.remoteOnBattery = row.onBattery;
  state.remotePhoneCheck = row.phoneCheck;
  // The rooms and the last door belong to the helper's part of the state, while the punch test
  // sits directly on the state.
  state.remoteHelper.rooms = row.rooms;
  state.remoteHelper.lastDoor = row.lastDoor;
  state.remotePunchCheck = row.punchCheck;
  state.canOpenFirewallSettings = row.firewallSettings;
  return state;
}

// Builds the card and the details from the same snapshot, so a case also shows that the two agree.
// It is a function of its own so that the whole table can run again under another locale.
void expectEveryCase() {
  // A default Texts holds the Korean wording that the table is written in.
  const Texts korean;
  for (const auto& row : cases()) {
    // Adds the case's name to each failure below. The checks are EXPECTs, so one wrong case does
    // not hide the ones after it.
    SCOPED_TRACE(row.name);
    const auto state = snapshotOf(row);
    const auto card = RemoteAccessRow::of(state, korean);
    EXPECT_EQ(card.switchTitle, "밖에서도 연결");
    // The switch follows the setting, not the outcome: it stays on in the cases with a problem or
    // a missing phone.
    EXPECT_EQ(card.isOn, row.isEnabled);
    EXPECT_EQ(card.switchEnabled, row.switchEnabled);
    EXPECT_EQ(card.paper, row.paper);
    EXPECT_THAT(card.lines, ElementsAreArray(row.lines));
    // The time formatter is passed in, which keeps the notes' times fixed whatever locale is in
    // force.
    EXPECT_THAT(RemoteAccessDetails::of(state, korean, clockTime).notes,
                ElementsAreArray(row.notes));
  }
}

TEST(RemoteAccessRow, EveryStatusInTheRowAndItsDetails) { expectEveryCase(); }

TEST(RemoteAccessRow, SecondsKeepTheirPointWhereTheLocaleWritesAComma) {
  const auto& locale = test::GermanLocale::shared();
  // Stops here with the reason if the locale cannot be used, since the table would then pass
  // without testing the decimal comma.
  ASSERT_TRUE(locale.ready()) << locale.problem();
  // Has to be a named object: a temporary would be destroyed at the end of this statement, before
  // the table runs.
  const test::GermanLocale::Scope german(locale);
  ASSERT_TRUE(german.active());
  // Checks that C formatting really is affected now. Without this, a locale that kept the point
  // would let the test pass while proving nothing.
  char written[16];
  std::snprintf(written, sizeof written, "%.1f", 1.5);
  ASSERT_STREQ(written, "1,5") << "the locale in force does not write a decimal comma";

  // The same expectations hold unchanged: 1500 ms must still read "1.5초", although printf would
  // now write 1,5.
  expectEveryCase();
}

TEST(RemoteAccessRow, ButtonsCallTheirActionOrShowTheDetails) {
  // Collects names in the order of the presses, so the final comparison catches a wrong target, a
  // missing call and a doubled one.
  std::vector<std::string> calls;
  MacMenuActions actions;
  actions.allowThisRouter = [&] { calls.push_back("allowThisRouter"); };
  actions.openLocalNetworkSettings = [&] { calls.push_back("openLocalNetworkSettings"); };
  // Showing the details is not one of the menu's actions, so press receives it separately and
  // chooses by the button's target.
  const auto showDetails = [&] { calls.push_back("showDetails"); };
  const Texts korean;
  // One status for each kind of target: a busy router leads to the details, the other two each to
  // their own action.
  for (Status status : {problem("x", OutsideState::routerBusy), Status{Status::OtherRouter{}},
                        Status{Status::NeedsLocalNetwork{}}}) {
    MacMenuState state;
    state.remoteStatus = status;
    // Needed for the last status: without a settings program its warning has no button, and the
    // assertion below would stop the test.
    state.canOpenFirewallSettings = true;
    const auto card = RemoteAccessRow::of(state, korean);
    // Asserted rather than expected because the next line dereferences the optional, which is
    // undefined when it is empty.
    ASSERT_TRUE(card.lines.front().button);
    card.lines.front().button->press(actions, showDetails);
  }
  EXPECT_THAT(calls,
              testing::ElementsAre("showDetails", "allowThisRouter", "openLocalNetworkSettings"));
  // A binding that left a slot empty makes the button do nothing rather than fail.
  RemoteAccessRow::Button{"이 공유기에서도 허용", &MacMenuActions::allowThisRouter}.press(
      MacMenuActions{}, {});
}

TEST(RemoteAccessRow, SaysItInTheTablesLanguage) {
  const Texts& english = test::textsIn(test::Language::english);
  MacMenuState state;
  // This status gives a line, a button title and a note at once, so one state covers the wording
  // of both the card and the details.
  state.remoteStatus = {Status::OtherRouter{}};
  state.remoteEnabled = true;
  // Adds a note with a number in it, to check the unit as well: 1500 ms becomes "1.5 s" here,
  // where the Korean table has "1.5초".
  state.remoteHelper.lastDoor = reachedAfter(1500, at(9, 20));
  const auto card = RemoteAccessRow::of(state, english);
  EXPECT_EQ(card.switchTitle, "Connect from outside");
  // Compares the whole line, so the translated button must also keep its action, tone and icon.
  EXPECT_THAT(card.lines, testing::ElementsAre(warning(
                              "This Wi-Fi's router is not allowed yet",
                              {"Allow this router too", &MacMenuActions::allowThisRouter})));
  EXPECT_THAT(RemoteAccessDetails::of(state, english, clockTime).notes,
              testing::ElementsAre(
                  "This router is not allowed, so no port was opened. Connect from the iPhone on "
                  "this Wi-Fi to register it as a trusted place.",
                  "Automatic path finding: connected · 1.5 s · 09:20"));
}

}  // namespace
}  // namespace orva
