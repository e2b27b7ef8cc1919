// The panel's status phase, its line and the tray icon's kind, in the priority order of the
// rules, under the Korean and the English table; and when the pairing QR code shows.
#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "menu_texts_fixture.h"
#include "panel/model/mac_menu_state.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::Language;
using Kind = MenuBarIcon::Kind;
using Reason = MenuPhase::Attention::Reason;
using Waiting = MenuPhase::Waiting;
using Status = RemoteAccessStatus;

constexpr const char* kPhone = "민수의 폰";
// What a listener that cannot bind reports, already in the user's language.
constexpr const char* kListenerFailed = "서버를 시작하지 못했습니다. 다시 시도하는 중…";

// The texts exactly as the controller and the server publish them: looked up in the same table.
std::string startingText(const Texts& texts) { return texts.lookup("시작 중…"); }
std::string listeningText(const Texts& texts) { return texts.lookup("연결 대기 중"); }

Date someDate() { return Date{} + 1'700'000'000s; }

// A host that started, listens and has one phone paired, with nothing to ask of the user.
MacMenuState readyHost(const Texts& texts) {
  MacMenuState state;
  state.hasScreenRecording = true;
  state.hasAccessibility = true;
  state.status = listeningText(texts);
  PairedDevice phone;
  phone.id = "aa";
  phone.name = kPhone;
  state.pairing.devices = {phone};
  state.remoteStatus = Status{Status::Off{}};
  return state;
}

// How the row's line is made from the table, independently of the panel's own lookups.
using LineOf = std::function<std::string(const Texts&)>;

LineOf lookedUp(const char* key) {
  return [key](const Texts& texts) { return texts.lookup(key); };
}
LineOf withPhone(const char* format) {
  return [format](const Texts& texts) { return texts.format(format, {std::string_view(kPhone)}); };
}
LineOf asItCame(const char* text) {
  return [text](const Texts&) { return std::string(text); };
}

struct PhaseRow {
  const char* name;
  std::function<void(MacMenuState&, const Texts&)> situation;
  MenuPhase phase;
  LineOf line;
  Kind kind;
};

void openPairingWindow(MacMenuState& state) { state.pairing.openUntil = someDate() + 120s; }
void phoneHere(MacMenuState& state) { state.connectedClient = kPhone; }
void phoneFromOutside(MacMenuState& state) {
  state.connectedClient = kPhone;
  state.connectedFromOutside = true;
}
void remoteProblem(MacMenuState& state) {
  state.remoteStatus = Status{
      Status::Problem{"공유기를 찾지 못했습니다. 다시 시도합니다.", OutsideState::settingUp, 0}};
}

const std::vector<PhaseRow> kPhaseRows = {
    // 1: a phone from outside outranks everything.
    {"OutsideBeatsRegisteringAMissingPermissionAndABlockedNetwork",
     [](MacMenuState& s, const Texts&) {
       phoneFromOutside(s);
       openPairingWindow(s);
       s.hasScreenRecording = false;
       s.localNetworkBlocked = true;
     },
     MenuPhase::outside(kPhone), withPhone("%@ 연결됨 · 밖에서"), Kind::outside},
    {"TheOutsideFlagWithoutAPhoneIsNothing",
     [](MacMenuState& s, const Texts&) { s.connectedFromOutside = true; },
     MenuPhase::waiting(Waiting::ready), lookedUp("대기 중 · 아이폰에서 이 Mac을 고르세요"),
     Kind::idle},
    // 2: a pairing window outranks a missing permission and a status text.
    {"RegisteringBeatsAMissingPermissionAndAStatusText",
     [](MacMenuState& s, const Texts&) {
       openPairingWindow(s);
       s.hasAccessibility = false;
       s.status = kListenerFailed;
     },
     MenuPhase::waiting(Waiting::registering), lookedUp("새 아이폰을 기다리는 중"),
     Kind::registering},
    {"AWindowWhilePairingIsAlwaysOpenIsNotRegistering",
     [](MacMenuState& s, const Texts&) {
       openPairingWindow(s);
       s.pairing.alwaysOpen = true;
     },
     MenuPhase::waiting(Waiting::ready), lookedUp("대기 중 · 아이폰에서 이 Mac을 고르세요"),
     Kind::idle},
    {"AWindowOverAnUnreadableStoreIsNotRegistering",
     [](MacMenuState& s, const Texts&) {
       openPairingWindow(s);
       s.pairing.storeProblem = "키체인에서 등록된 기기를 읽지 못했습니다 (-25300).";
     },
     MenuPhase::attention(Reason::pairingStore), lookedUp("확인이 필요합니다"), Kind::attention},
    // 3: permissions.
    {"AMissingScreenPermissionBeatsAStatusText",
     [](MacMenuState& s, const Texts&) {
       s.hasScreenRecording = false;
       s.status = kListenerFailed;
     },
     MenuPhase::attention(Reason::permissions), lookedUp("권한이 필요합니다"), Kind::attention},
    {"AMissingInputPermission", [](MacMenuState& s, const Texts&) { s.hasAccessibility = false; },
     MenuPhase::attention(Reason::permissions), lookedUp("권한이 필요합니다"), Kind::attention},
    // 4: a status text other than the two normal ones, shown as it came.
    {"AStatusTextNeedsAttentionEvenWithAPhoneConnected",
     [](MacMenuState& s, const Texts&) {
       phoneHere(s);
       s.status = kListenerFailed;
       s.localNetworkBlocked = true;
     },
     MenuPhase::attention(kListenerFailed), asItCame(kListenerFailed), Kind::attention},
    // A status text that happens to be a key of the table is not looked up a second time.
    {"AStatusTextIsNeverLookedUpAgain",
     [](MacMenuState& s, const Texts&) { s.status = "확인이 필요합니다"; },
     MenuPhase::attention("확인이 필요합니다"), asItCame("확인이 필요합니다"), Kind::attention},
    // 5 to 8.
    {"ABlockedLocalNetworkBeatsAStoreProblem",
     [](MacMenuState& s, const Texts&) {
       s.localNetworkBlocked = true;
       s.pairing.storeProblem = "읽지 못했습니다";
     },
     MenuPhase::attention(Reason::localNetwork), lookedUp("로컬 네트워크 허용이 필요합니다"),
     Kind::attention},
    {"AStoreProblemBeatsARemoteProblem",
     [](MacMenuState& s, const Texts&) {
       s.pairing.storeProblem = "읽지 못했습니다";
       remoteProblem(s);
     },
     MenuPhase::attention(Reason::pairingStore), lookedUp("확인이 필요합니다"), Kind::attention},
    {"ARemoteProblemBeatsAPhoneHere",
     [](MacMenuState& s, const Texts&) {
       remoteProblem(s);
       phoneHere(s);
     },
     MenuPhase::attention(Reason::remoteProblem), lookedUp("확인이 필요합니다"), Kind::attention},
    {"RemoteAccessRefusedTheLocalNetworkReadsAsABlockedNetwork",
     [](MacMenuState& s, const Texts&) {
       s.remoteStatus = Status{Status::NeedsLocalNetwork{}};
       phoneHere(s);
     },
     MenuPhase::attention(Reason::localNetwork), lookedUp("로컬 네트워크 허용이 필요합니다"),
     Kind::attention},
    // 9: a phone on the local network.
    {"APhoneHere", [](MacMenuState& s, const Texts&) { phoneHere(s); },
     MenuPhase::connected(kPhone), withPhone("%@ 연결됨"), Kind::connected},
    {"APhoneHereWhileThePathFinderServes",
     [](MacMenuState& s, const Texts&) {
       phoneHere(s);
       s.remoteStatus = Status{Status::PathFinder{"집", PathFinderWhy::refused, 718}};
     },
     MenuPhase::connected(kPhone), withPhone("%@ 연결됨"), Kind::connected},
    // 10 and 11: waiting, the icon idle.
    {"Starting", [](MacMenuState& s, const Texts& texts) { s.status = startingText(texts); },
     MenuPhase::waiting(Waiting::starting), lookedUp("시작 중…"), Kind::idle},
    {"ListeningAndReachableFromOutside",
     [](MacMenuState& s, const Texts&) {
       s.remoteStatus = Status{Status::Active{{"203.0.113.9", 51234}, "집", 1}};
     },
     MenuPhase::waiting(Waiting::ready), lookedUp("대기 중 · 아이폰에서 이 Mac을 고르세요"),
     Kind::idle},
    {"ListeningBehindARouterThatIsNotAPlace",
     [](MacMenuState& s, const Texts&) { s.remoteStatus = Status{Status::OtherRouter{}}; },
     MenuPhase::waiting(Waiting::ready), lookedUp("대기 중 · 아이폰에서 이 Mac을 고르세요"),
     Kind::idle},
};

class MenuPhaseRules : public testing::TestWithParam<std::tuple<PhaseRow, Language>> {};

TEST_P(MenuPhaseRules, FirstMatchWins) {
  const auto& [row, language] = GetParam();
  const Texts& table = test::textsIn(language);
  const MenuTexts texts(table);
  MacMenuState state = readyHost(table);
  row.situation(state, table);

  const MenuPhase phase = state.phase(texts);
  EXPECT_EQ(phase, row.phase);
  EXPECT_EQ(phase.line(texts), row.line(table));
  EXPECT_EQ(phase.iconKind(), row.kind);
}

INSTANTIATE_TEST_SUITE_P(Table, MenuPhaseRules,
                         testing::Combine(testing::ValuesIn(kPhaseRows),
                                          testing::Values(Language::korean, Language::english)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  test::nameOf(std::get<1>(info.param));
                         });

// The English rows above only prove something while the table really translates the texts.
TEST(MenuPhaseEnglish, TheShippedTableTranslatesTheStatusAndItsLines) {
  const Texts& english = test::textsIn(Language::english);
  for (const char* korean :
       {"시작 중…", "연결 대기 중", "%@ 연결됨 · 밖에서", "%@ 연결됨", "권한이 필요합니다",
        "확인이 필요합니다", "로컬 네트워크 허용이 필요합니다", "새 아이폰을 기다리는 중",
        "대기 중 · 아이폰에서 이 Mac을 고르세요"}) {
    EXPECT_NE(english.lookup(korean), korean);
  }
}

// The texts as written, character for character: the Korean rows compare with the very keys.
TEST(MenuPhaseKorean, TheLinesAreTheWrittenTexts) {
  const Texts korean;
  const MenuTexts texts(korean);
  EXPECT_EQ(MenuPhase::outside("지수").line(texts), "지수 연결됨 · 밖에서");
  EXPECT_EQ(MenuPhase::connected("지수").line(texts), "지수 연결됨");
  EXPECT_EQ(MenuPhase::waiting(Waiting::starting).line(texts), "시작 중…");
  EXPECT_EQ(texts.readyStatus(), "연결 대기 중");
}

// A status published through one table and judged with another is not one of the normal texts:
// the controller and the server must publish through the table the panel judges with.
TEST(MenuPhaseTables, TheOtherLanguagesStartingTextIsAStatusText) {
  for (const auto& [published, judged] : {std::pair{Language::korean, Language::english},
                                          std::pair{Language::english, Language::korean}}) {
    const MenuTexts texts(test::textsIn(judged));
    MacMenuState state = readyHost(test::textsIn(judged));
    state.status = startingText(test::textsIn(published));
    EXPECT_EQ(state.phase(texts), MenuPhase::attention(state.status))
        << "published in " << test::nameOf(published);
  }
}

struct QRRow {
  const char* name;
  std::function<void(MacMenuState&)> situation;
  bool shows;
};

void withLink(MacMenuState& state) {
  state.qr = MacMenuState::QR{"https://orva.example/p#AQID", someDate() + 300s, false};
}

const std::vector<QRRow> kQRRows = {
    {"AStoreProblemHidesALink",
     [](MacMenuState& s) {
       withLink(s);
       s.pairing.storeProblem = "읽지 못했습니다";
     },
     false},
    {"AStoreProblemHidesAnExpiredWindowAndAnOpenPairing",
     [](MacMenuState& s) {
       s.qrExpired = true;
       s.pairing.alwaysOpen = true;
       s.pairing.storeProblem = "읽지 못했습니다";
     },
     false},
    {"ALink", withLink, true},
    {"AnExpiredWindowWithoutALink", [](MacMenuState& s) { s.qrExpired = true; }, true},
    {"AnAlwaysOpenPairingWithoutALink", [](MacMenuState& s) { s.pairing.alwaysOpen = true; }, true},
    {"NoWindowAndPhonesPaired", [](MacMenuState&) {}, false},
};

class PairingQRShown : public testing::TestWithParam<QRRow> {};

TEST_P(PairingQRShown, FollowsTheLinkTheWindowAndTheStore) {
  MacMenuState state = readyHost(Texts{});
  GetParam().situation(state);
  EXPECT_EQ(state.showsQR(), GetParam().shows);
}

INSTANTIATE_TEST_SUITE_P(Table, PairingQRShown, testing::ValuesIn(kQRRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
