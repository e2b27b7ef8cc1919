// The registered phones and access from outside, built alone from snapshots: the iPhones card
// with its count and just-paired notice, the list of phones with their minus buttons and the
// remove-all menu, the remote-access card's switch, lines, icons, buttons and paper in every
// state access from outside can be in, and the notes of its details block with their times.
// Every snapshot updates them in place; renders in both languages, palettes and pixel ratios
// are kept as PNGs.
#include <gmock/gmock.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "panel/controls/mac_button.h"
#include "panel/controls/mac_switch.h"
#include "panel/controls/paragraph_text.h"
#include "panel/model/app_language.h"
#include "panel/model/remote_access_details.h"
#include "panel/sections/painted_piece.h"
#include "panel/sections/panel_text.h"
#include "panel/sections/remote_access_line_view.h"
#include "panel_fixture.h"
#include "phones_remote_sheet.h"
#include "platform/text/relative_date_formatter.h"
#include "platform/text/short_time_formatter.h"
#include "remote_statuses.h"
#include "support/german_locale.h"
#include "widget_render.h"

namespace orva {
namespace {

using test::active;
using test::pathFinder;
using test::problem;
using test::reachedAfter;

using namespace std::chrono_literals;
using test::Language;
using test::PanelParts;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using Status = RemoteAccessStatus;
using PhoneCheck = RemoteAccessPhoneCheck;
using Why = PathFinderWhy;
using PhonesSheet = test::PhonesRemoteSheet;

// ---- Finding what is shown ----

// The panel's own widgets have no meta-object of their own: every shown descendant of the type,
// top to bottom, by a cast.
template <class T>
std::vector<T*> shown(QWidget& root) {
  // Holds each widget with its top edge, so the sort below needs no further mapping.
  std::vector<std::pair<int, T*>> found;
  for (QWidget* widget : test::shownWidgets(root)) {
    if (auto* typed = dynamic_cast<T*>(widget)) {
      // A widget's own position counts from its parent, and these widgets sit at different depths.
      // Mapping the top left corner to `root` makes their heights comparable.
      found.emplace_back(widget->mapTo(&root, QPoint()).y(), typed);
    }
  }
  // Only the top edge is compared. Being stable, the sort keeps widgets at the same height in the
  // order test::shownWidgets() gave them, so the result doesn't vary between runs.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T*> typed;
  for (const auto& [top, widget] : found) typed.push_back(widget);
  return typed;
}

// The topmost shown widget of the type, or null when none is shown. Null is a normal answer for
// describe(), where it means a line without icon or button; tests that need the widget assert it
// first.
template <class T>
T* firstShown(QWidget& root) {
  const auto found = shown<T>(root);
  return found.empty() ? nullptr : found.front();
}

// How many of a drawing's pixels are near `color`.
int pixelsNear(QWidget& widget, const QColor& color) {
  // grab() draws the widget with its children but without its neighbours, so the colours of other
  // pieces on the card don't enter the count.
  const QImage image = widget.grab().toImage();
  int near = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // A tolerance instead of equality, because the smoothed edges of a drawing blend its colour
      // with what lies behind it.
      if (test::channelDistance(image.pixelColor(x, y), color) < 40) ++near;
    }
  }
  return near;
}

// A summary line as the card shows it: the icon told by its colours, the tone by the words'
// font, the button by its title.
struct ShownLine {
  std::string text;
  RemoteAccessRow::Tone tone;
  // Empty when the line shows no button, so a missing button is compared like any other value.
  std::string button;
  // Lets the matchers compare whole lines: a wrong tone or a wrong button fails a test just as a
  // wrong text does.
  friend bool operator==(const ShownLine&, const ShownLine&) = default;
};

// GoogleTest finds this function by the type of its argument, so it has to stay in the namespace
// of ShownLine. With it a failed match prints the line as {"text", tone, "button"} instead of raw
// bytes.
void PrintTo(const ShownLine& line, std::ostream* out) {
  // Indexed by the number of the tone, so the names must stand in the order of the enumerators of
  // RemoteAccessRow::Tone.
  constexpr const char* kTones[] = {"neutral", "good", "warning"};
  *out << "{\"" << line.text << "\", " << kTones[static_cast<int>(line.tone)];
  if (!line.button.empty()) *out << ", \"" << line.button << "\"";
  *out << "}";
}

// Reads a line back from what is drawn instead of asking the view for its model. The tone is told
// twice, by the icon's colour and by the type of the words, and the two must agree: an icon goes
// with the strong type, no icon with the quiet one.
ShownLine describe(RemoteAccessLineView& line, const MacMenuPalette& palette) {
  ShownLine described{};
  auto* words = firstShown<ParagraphText>(line);
  if (words == nullptr) {
    // The ASSERT macros can't be used in a function that returns a value. The failure is recorded
    // here, and the empty description returned keeps the caller from reading through a null
    // pointer.
    ADD_FAILURE() << "a line without words";
    return described;
  }
  described.text = words->text().toStdString();
  // The two types differ in size and in line pitch: 12 pixels on a pitch of 17 with weight 600 is
  // strong, 11 on a pitch of 15 is quiet. Since the sizes differ, a line can't pass as both.
  const bool strong = words->font().pixelSize() == 12 && words->font().weight() == 600 &&
                      words->pitch().pitch() == 17;
  const bool quiet = words->font().pixelSize() == 11 && words->pitch().pitch() == 15;
  EXPECT_TRUE(strong || quiet) << "words in neither tone's type";
  // Stays neutral unless an icon below says otherwise.
  described.tone = RemoteAccessRow::Tone::neutral;
  if (auto* icon = firstShown<PaintedPiece>(line)) {
    EXPECT_EQ(icon->size(), QSize(14, 14));
    // The badge has to fill more of the icon than the check: more than 30 orange pixels against
    // more than 6 green ones. At a pixel ratio of 1 the whole icon has 14 x 14 = 196.
    const bool check = pixelsNear(*icon, palette.green.color()) > 6;
    const bool badge = pixelsNear(*icon, palette.orange.color()) > 30;
    // With two booleans, "not equal" means exactly one is true, so this fails both for an icon
    // with neither colour and for one with both.
    EXPECT_NE(check, badge) << "the icon is neither the check nor the badge";
    described.tone = badge ? RemoteAccessRow::Tone::warning : RemoteAccessRow::Tone::good;
    EXPECT_TRUE(strong) << "good news and trouble are said in the strong type";
  } else {
    EXPECT_TRUE(quiet) << "a line without icon is said in the quiet type";
  }
  if (auto* button = firstShown<MacButton>(line)) {
    EXPECT_EQ(button->kind(), MacButtonKind::chip);
    described.button = button->text().toStdString();
  }
  return described;
}

// ---- Snapshots ----

Date at(Date now, int hour, int minute) {
  // Drops the time of day from `now` and counts forward from the start of that day, with no time
  // zone applied. With a `now` of 17:42, at(now, 9, 15) is 09:15 of the same day, even when that
  // lies after `now`.
  return std::chrono::floor<std::chrono::days>(now) + std::chrono::hours(hour) +
         std::chrono::minutes(minute);
}

// Without `lastSeen` the phone has never connected, and the list then tells when it was
// registered: a phone paired 72 hours ago reads "등록 3일 전", not "마지막 연결 …".
PairedDevice phone(std::string id, std::string name, Date pairedAt,
                   std::optional<Date> lastSeen = std::nullopt) {
  // The phones of these tests differ in id, name and dates; the remaining fields get the same
  // filler for all of them.
  return PairedDevice{std::move(id), std::move(name), "", Bytes(32, 7), pairedAt, lastSeen};
}

// The card's second line on battery. In the table below it follows a good first line; while the
// rooms are still connecting it is left out, though the Mac is on battery there too.
const std::string kOnBattery = "배터리 사용 중에는 Mac이 잠들면 연결되지 않아요";
// Last of the notes when access works on battery. The cases that are active off battery end with
// kMainsNote instead, so the two never stand together.
const std::string kBatteryNote =
    "배터리로 쓰는 중에는 Mac이 잠들면 밖에서 연결되지 않습니다. 전원에 연결해 두세요.";
const std::string kMainsNote =
    "전원에 연결된 동안 Mac이 스스로 잠들지 않게 합니다. 뚜껑을 닫으면 잠들어 연결되지 "
    "않습니다.";

using Tone = RemoteAccessRow::Tone;
// Good and neutral lines carry no button in these cases. A warning names its button, and an empty
// name means that the line must show none.
ShownLine good(std::string text) { return {std::move(text), Tone::good, ""}; }
ShownLine neutral(std::string text) { return {std::move(text), Tone::neutral, ""}; }
ShownLine warning(std::string text, std::string button) {
  return {std::move(text), Tone::warning, std::move(button)};
}

// One state of access from outside, and what the card and its details block show for it.
struct RemoteCase {
  // Shown in the trace of a failure and used as the key of remoteCase(). Names have to differ,
  // since the lookup takes the first match.
  std::string name;
  // Edits a snapshot that is already complete: access switched on, allowed to be switched on, and
  // phones listed. A case therefore sets just the fields in which it differs. `now` is the panel's
  // clock, so that times such as 09:15 fall on its day.
  std::function<void(MacMenuState&, Date now)> change;
  // From top to bottom, as shownLines() reads them from the card.
  std::vector<ShownLine> lines{};
  // Names a role of the palette, not a colour, so the same case holds in the light and in the dark
  // palette.
  PaletteRole paper = &MacMenuPalette::card;
  // The value the switch shows, which is also whether the globe is lit. It stays true in the
  // warning cases: trouble doesn't switch access off.
  bool on = true;
  // Apart from `on`, because the two don't go together: with no phone registered the switch is
  // disabled while off, yet enabled while on.
  bool switchEnabled = true;
  // "{t:HH:MM}" stands for the locale's short time of that time of day today.
  std::vector<std::string> notes{};
};

// The table is built at the first call and lives until the program ends, so the references
// remoteCase() hands out stay valid. GoingThroughEveryStateBuildsNothingOnceEachWasShown ends both
// of its passes on the last row and compares the geometry there, so the order may change but must
// be the same in both passes.
const std::vector<RemoteCase>& remoteCases() {
  static const std::vector<RemoteCase> cases = {
      {.name = "active through one router",
       .change = [](MacMenuState& s, Date) { s.remoteStatus = active("집", 1); },
       .lines = {good("밖에서도 연결할 수 있어요 · 집")},
       .notes = {kMainsNote}},
      {.name = "active at a place without a name",
       .change = [](MacMenuState& s, Date) { s.remoteStatus = active("", 1); },
       .lines = {good("밖에서도 연결할 수 있어요")},
       .notes = {kMainsNote}},
      {.name = "active through three routers on battery, rooms ready, the phone came in",
       .change =
           [](MacMenuState& s, Date now) {
             // The second argument is the number of routers in a row. Three bring the note "공유기
             // 3대가 이어져 있어…"; the cases with one router have no such note.
             s.remoteStatus = active("집", 3);
             s.remoteOnBattery = true;
             // Rooms that are ready add the note about falling back to path finding. The card's
             // lines don't change for it, because the router's way is open already.
             s.remoteHelper.rooms = HelperRooms::ready;
             s.remotePhoneCheck = PhoneCheck{OutsideProbe::reached, "집", at(now, 9, 15)};
           },
       .lines = {good("밖에서도 연결할 수 있어요 · 집"), neutral(kOnBattery)},
       .notes = {"공유기 3대가 이어져 있어 모두 자동으로 열었습니다.",
                 "공유기 길이 막히면 자동 길 찾기로 이어요.",
                 "아이폰 확인: 밖에서 연결됨 · {t:09:15}", kBatteryNote}},
      {.name = "active, the phone had no mobile data to check with",
       .change =
           [](MacMenuState& s, Date now) {
             // A check that could not be made is no bad news: the line stays good and the paper
             // plain, and only a note tells of it.
             s.remoteStatus = active("집", 1);
             s.remotePhoneCheck = PhoneCheck{OutsideProbe::noCellular, "집", at(now, 9, 15)};
           },
       .lines = {good("밖에서도 연결할 수 있어요 · 집")},
       .notes = {"아이폰 확인: 확인 못 함 (모바일 데이터 꺼짐) · {t:09:15}", kMainsNote}},
      {.name = "active, the phone got no answer from outside",
       .change =
           [](MacMenuState& s, Date now) {
             // The status is as active as in the first case. The phone's failed check alone turns
             // the line into a warning with a button and changes the paper, while the switch stays
             // on.
             s.remoteStatus = active("집", 1);
             s.remotePhoneCheck = PhoneCheck{OutsideProbe::noAnswer, "집", at(now, 21, 40)};
           },
       .lines = {warning("켜져 있지만 아이폰이 밖에서 닿지 못했어요", "이유 보기")},
       .paper = &MacMenuPalette::paperWarn,
       .notes = {"아이폰 확인: 밖에서 닿지 않음 (통신사·모뎀·방화벽 확인) · {t:21:40}",
                 kMainsNote}},
      {.name = "path finder, rooms connecting, on battery",
       .change =
           [](MacMenuState& s, Date) {
             // Being on battery adds neither the line nor the note here: as long as the rooms are
             // connecting there is no connection that sleep could break.
             s.remoteStatus = pathFinder("집", Why::noUPnP);
             s.remoteOnBattery = true;
             s.remoteHelper.rooms = HelperRooms::connecting;
           },
       .lines = {neutral("밖에서 연결을 준비하는 중…")},
       .notes = {"이 공유기는 포트를 자동으로 열지 않아요. 대신 아이폰과 Mac이 서로 길을 찾아 "
                 "바로 이어요.",
                 "연결 도우미에 연결하는 중…"}},
      {.name = "path finder ready after a refusal, on battery",
       .change =
           [](MacMenuState& s, Date) {
             // The code given with the refusal is written into the note ("코드 718"). The case
             // before has a reason without a code, and its note has no brackets.
             s.remoteStatus = pathFinder("사무실", Why::refused, 718);
             s.remoteOnBattery = true;
             s.remoteHelper.rooms = HelperRooms::ready;
           },
       .lines = {good("밖에서도 연결할 수 있어요 · 사무실"), neutral(kOnBattery)},
       .notes = {"이 공유기는 포트를 자동으로 열지 않아요(공유기가 거절함 · 코드 718). 대신 "
                 "아이폰과 Mac이 서로 길을 찾아 바로 이어요.",
                 "연결 도우미: 연결됨", "영상·소리·조작은 서버를 거치지 않아요.", kBatteryNote}},
      {.name = "path finder out of reach",
       .change =
           [](MacMenuState& s, Date) {
             // The reason decides the first note, the state of the rooms the second one and the
             // card's line. With the same kind of status, rooms that are ready give a good line
             // and rooms out of reach a warning.
             s.remoteStatus = pathFinder("집", Why::carrierNAT);
             s.remoteHelper.rooms = HelperRooms::unavailable;
           },
       .lines = {warning("지금은 밖에서 연결할 수 없어요", "이유 보기")},
       .paper = &MacMenuPalette::paperWarn,
       .notes = {"이 인터넷은 포트를 열어도 밖에서 들어올 수 없어요(통신사 공유 주소). 대신 "
                 "아이폰과 Mac이 서로 길을 찾아 바로 이어요.",
                 "연결 도우미에 닿지 못했어요. 잠시 뒤 다시 시도해요. 같은 Wi-Fi에서는 그대로 "
                 "쓸 수 있어요."}},
      {.name = "problem, the router is busy",
       .change =
           [](MacMenuState& s, Date) {
             // The message is shown word for word as the note, while the card's shorter line
             // follows from the outside state, so the two texts differ.
             s.remoteStatus = problem("공유기 포트를 열지 못했습니다. 다시 시도합니다.",
                                      OutsideState::routerBusy);
           },
       .lines = {warning("공유기에 다시 연결하는 중…", "이유 보기")},
       .paper = &MacMenuPalette::paperWarn,
       .notes = {"공유기 포트를 열지 못했습니다. 다시 시도합니다."}},
      {.name = "off with a phone registered",
       .change =
           [](MacMenuState& s, Date now) {
             // The status and the switch's value are separate fields of the snapshot, so a case
             // that is off has to set both.
             s.remoteStatus = {Status::Off{}};
             s.remoteEnabled = false;
             // The time taken is given in milliseconds and written in seconds with one decimal:
             // 1500 becomes "1.5초". The label is "자동 길 찾기" for this last door and "자동 길 찾기 시험" for
             // the punch test further down.
             s.remoteHelper.lastDoor = reachedAfter(1500, at(now, 8, 0));
           },
       .lines = {neutral("켜면 공유기를 자동으로 설정해 LTE·5G에서도 연결돼요")},
       .on = false,
       .notes = {"꺼져 있습니다.", "자동 길 찾기: 연결됨 · 1.5초 · {t:08:00}"}},
      {.name = "off with no phone registered",
       .change =
           [](MacMenuState& s, Date) {
             s.remoteStatus = {Status::Off{}};
             s.remoteEnabled = false;
             // Together with the switch being off this disables it. The next case has the same
             // value with the switch on, and there it stays enabled.
             s.remoteCanEnable = false;
           },
       .lines = {neutral("먼저 집 Wi-Fi에서 아이폰을 한 대 등록하세요")},
       .on = false,
       .switchEnabled = false,
       .notes = {"꺼져 있습니다."}},
      {.name = "on with no phone registered: it can still be switched off",
       .change =
           [](MacMenuState& s, Date) {
             // remoteEnabled keeps the true of the base snapshot, so the switch shows on although
             // the details say that access is off.
             s.remoteStatus = {Status::NeedsDevice{}};
             s.remoteCanEnable = false;
           },
       .lines = {neutral("먼저 집 Wi-Fi에서 아이폰을 한 대 등록하세요")},
       .notes = {"꺼져 있습니다."}},
      {.name = "working, after a punch test",
       .change =
           [](MacMenuState& s, Date now) {
             s.remoteStatus = {Status::Working{}};
             // Rounded to one decimal: 1234 milliseconds read "1.2초".
             s.remotePunchCheck = reachedAfter(1234, at(now, 13, 7));
           },
       .lines = {neutral("공유기에 연결하는 중…")},
       .notes = {"공유기에 연결하는 중…", "자동 길 찾기 시험: 연결됨 · 1.2초 · {t:13:07}"}},
      {.name = "another router",
       .change = [](MacMenuState& s, Date) { s.remoteStatus = {Status::OtherRouter{}}; },
       .lines = {warning("이 Wi-Fi의 공유기는 아직 허용하지 않았어요", "이 공유기에서도 허용")},
       .notes = {"허용하지 않은 공유기라서 포트를 열지 않았습니다. 이 Wi-Fi에서 아이폰으로 "
                 "연결하면 안전 환경으로 등록할 수 있어요."}},
      {.name = "local network needed",
       .change =
           [](MacMenuState& s, Date) {
             // Decides whether the warning gets its button. The next case leaves it at its default
             // and expects the same line, paper and note with no button.
             s.remoteStatus = {Status::NeedsLocalNetwork{}};
             s.canOpenFirewallSettings = true;
           },
       .lines = {warning("로컬 네트워크 허용이 필요해요", "시스템 설정 열기")},
       .paper = &MacMenuPalette::paperWarn,
       .notes = {"공유기에 말을 걸려면 로컬 네트워크 허용이 필요합니다. 시스템 설정에서 ORVA "
                 "for Mac을 켠 뒤 이 메뉴를 다시 여세요."}},
      {.name = "local network needed, no firewall settings program",
       .change = [](MacMenuState& s, Date) { s.remoteStatus = {Status::NeedsLocalNetwork{}}; },
       .lines = {warning("로컬 네트워크 허용이 필요해요", "")},
       .paper = &MacMenuPalette::paperWarn,
       .notes = {"공유기에 말을 걸려면 로컬 네트워크 허용이 필요합니다. 시스템 설정에서 ORVA "
                 "for Mac을 켠 뒤 이 메뉴를 다시 여세요."}},
  };
  return cases;
}

// Throws for an unknown name, so a mistyped one ends the test with that name in the message
// instead of quietly testing another state.
const RemoteCase& remoteCase(const std::string& name) {
  for (const auto& row : remoteCases()) {
    if (row.name == name) return row;
  }
  throw std::runtime_error("no case " + name);
}

// The locale's short time the details write, as the details make it.
std::string shortTime(const Texts& texts, Date date) {
  // The formatter answers with either the text or something else when it has none. The second
  // outcome is recorded as a failure, and the empty string returned then fails the comparison too.
  const auto time = ShortTimeFormatter(AppLanguage::locale(texts)).time(date);
  if (const auto* written = std::get_if<std::string>(&time)) return *written;
  ADD_FAILURE() << "no short time in this locale";
  return {};
}

// Fills in the "{t:HH:MM}" of a note.
std::string withTimes(std::string note, const Texts& texts, Date now) {
  // A note without a mark comes back as it was. Only the first mark is filled in, so a note may
  // hold one time at most.
  const auto start = note.find("{t:");
  if (start == std::string::npos) return note;
  // The mark has a fixed width of 9 characters. In "{t:09:15}" the hour starts 3 characters after
  // the brace and the minute 6 after it, two digits each, so a single-digit hour needs its zero.
  // std::stoi reads base ten, so "08" is 8.
  const int hour = std::stoi(note.substr(start + 3, 2));
  const int minute = std::stoi(note.substr(start + 6, 2));
  // Both the case and this text get their date from at(), so they agree whatever the time zone in
  // which the formatter writes it.
  note.replace(start, 9, shortTime(texts, at(now, hour, minute)));
  return note;
}

// Counts, while it lives, what a widget and its descendants are asked to do again.
class ChangeCounter final : public QObject {
 public:
  // Watches the widgets that exist when the counter is made. One built later would go uncounted,
  // which is why the test using it also compares the list of widgets before and after.
  explicit ChangeCounter(QWidget& root) {
    root.installEventFilter(this);
    // findChildren() searches all levels but leaves out `root` itself, hence the filter installed
    // on it separately.
    for (QWidget* widget : root.findChildren<QWidget*>()) widget->installEventFilter(this);
  }
  // A type gets its entry with its first event, so an empty map means that none of the watched
  // events came.
  const std::map<QEvent::Type, int>& counts() const { return counts_; }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    // Counts the events that mean work: layout, moving, showing, hiding and painting. Others may
    // come at any time and say nothing about a widget having changed.
    switch (event->type()) {
      case QEvent::Paint:
      case QEvent::LayoutRequest:
      case QEvent::Resize:
      case QEvent::Move:
      case QEvent::Show:
      case QEvent::Hide:
      // Qt sends UpdateRequest to the window when one of its widgets asks to be repainted, so the
      // request is seen at the root as well as the painting itself.
      case QEvent::UpdateRequest: ++counts_[event->type()]; break;
      default: break;
    }
    // False passes the event on. Returning true would swallow it, and the sheet being watched
    // would no longer lay itself out or paint.
    return false;
  }

 private:
  std::map<QEvent::Type, int> counts_;
};

// A test edits `state`, hands it to the sheet with show(), and then reads the widgets back or
// looks at the calls the panel's actions recorded. The texts are fixed when `parts` is built, so
// another language needs another fixture.
class PhonesRemoteTest : public testing::Test {
 protected:
  explicit PhonesRemoteTest(Language language = Language::korean) : parts(language) {
    // Starts from a complete snapshot and adds one phone, paired two days and last seen one hour
    // ago, with access switched on. The cases and the tests change this base.
    state = test::readyState(parts.context().texts);
    state.pairing.devices = {phone("a1", "민지의 iPhone", now() - 48h, now() - 1h)};
    state.remoteEnabled = true;
    state.remoteCanEnable = true;
  }

  // The dates of the phones are counted from the panel's own clock, so that "an hour before now"
  // reads as exactly one hour ago.
  Date now() { return parts.clock().now(); }
  const Texts& texts() const { return parts.context().texts.table(); }

  void show() { show(state); }
  void show(const MacMenuState& shownState) {
    // The snapshot goes in before the sheet is shown, so the first showing already has the final
    // content and size.
    sheet.apply(shownState);
    sheet.show();
    // A first showing lays out nested layouts one level a round: let them all settle.
    for (int round = 0; round < 8; ++round) {
      // Layout requests are delivered first, then whatever they caused. That may post new requests
      // for the level above, which the next round takes. What was left over here would be counted
      // as a change by ASecondSnapshotAlikeChangesNoWidget.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QApplication::processEvents();
    }
  }
  MacMenuState stateFor(const RemoteCase& row) {
    // Works on a copy, so a case leaves nothing behind in `state` for the next one.
    MacMenuState changed = state;
    row.change(changed, now());
    return changed;
  }

  QWidget& iPhonesCard() { return sheet.iPhones().widget(); }
  QWidget& remoteCard() { return sheet.remote().widget(); }
  MacSwitch& toggle() { return sheet.remote().toggle(); }

  std::vector<ShownLine> shownLines() {
    std::vector<ShownLine> lines;
    // Hidden lines are left out by shown(), so a line kept from an earlier state counts as soon as
    // it is visible by mistake.
    for (auto* line : shown<RemoteAccessLineView>(remoteCard())) {
      // The icons are recognised by their colours, so the palette has to be the one the card is
      // drawn with.
      lines.push_back(describe(*line, parts.context().palette()));
    }
    return lines;
  }
  QStringList notes() {
    QStringList texts;
    for (auto* note : shown<ParagraphText>(sheet.remoteDetails())) texts << note->text();
    return texts;
  }
  // The list's words, top to bottom; the minus buttons have none.
  QStringList listTexts() {
    QStringList texts = test::shownTexts(sheet.devices());
    // In Qt a null string equals an empty one, so this drops the entries of the buttons without
    // words.
    texts.removeAll(QString());
    return texts;
  }
  // Compared without regard to order by the tests: the row's words and its button stand side by
  // side, so no order from top to bottom is defined for them.
  QStringList cardTexts() { return test::shownTexts(iPhonesCard()); }
  // The list's rows, top to bottom.
  std::vector<PanelBox*> rows() { return shown<PanelBox>(sheet.devices()); }

  // Opens the remove-all menu, picks the entry titled `choice` (none: dismisses it) and lets
  // the main queue take its turn; the titles the menu offered.
  QStringList pickFromDevicesMenu(const std::optional<QString>& choice) {
    QStringList titles;
    // A cast of null gives null, so the check below catches both a missing widget and one of that
    // name that is no button.
    auto* button = dynamic_cast<QAbstractButton*>(test::shownWithName(sheet, "모두 지우기"));
    if (button == nullptr) {
      ADD_FAILURE() << "no 모두 지우기";
      return titles;
    }
    // Set before the click, so that it can run while the open menu holds the event loop. It
    // captures locals by reference and therefore has to run before this method returns.
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) {
        ADD_FAILURE() << "no menu open";
        // Leaves the titles empty, so the caller's comparison fails as well.
        return;
      }
      for (QAction* action : menu->actions()) {
        titles << action->text();
        // Only marks the entry; the Return key below triggers the marked one. The loop goes on, so
        // the titles of the whole menu are collected either way.
        if (choice && action->text() == *choice) menu->setActiveAction(action);
      }
      // Escape closes the menu without triggering an entry. One of the two keys has to be sent, or
      // the menu would stay open.
      QTest::keyClick(menu, choice ? Qt::Key_Return : Qt::Key_Escape);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    // Lets work the menu left on the queue run before the caller looks at the recorded actions.
    // The minus buttons leave none there, as their own test checks.
    parts.queue().runTurn();
    return titles;
  }

  // Has to stand before `sheet`: members are built in this order and destroyed in reverse, and the
  // sheet is built on the context that `parts` owns.
  PanelParts parts;
  MacMenuState state;
  PhonesSheet sheet{parts};
};

// ---- Access from outside ----

TEST_F(PhonesRemoteTest, TheRemoteCardShowsEveryStateAsItsLinesPaperAndSwitch) {
  // One sheet goes through all cases, so each state is also checked for what the one before it may
  // have left on the card.
  for (const auto& row : remoteCases()) {
    SCOPED_TRACE(row.name);
    show(stateFor(row));
    EXPECT_THAT(shownLines(), ElementsAreArray(row.lines));
    auto& box = sheet.remote().widget();
    EXPECT_TRUE(box.hasPaper());
    EXPECT_EQ(box.paper(), row.paper);
    EXPECT_EQ(toggle().isOn(), row.on);
    // Checked apart from the value, since a switch that is on without a phone must still take a
    // click.
    EXPECT_EQ(toggle().isEnabled(), row.switchEnabled);
    EXPECT_EQ(toggle().accessibleName(), "밖에서도 연결");
    EXPECT_TRUE(test::shownTexts(remoteCard()).contains("밖에서도 연결"));
    // The globe is lit while access is on.
    auto* globe = firstShown<PaintedPiece>(remoteCard());
    // The search takes the topmost painted piece. The globe stands in the card's first row, above
    // the icons of the lines; its size of 16 against their 14 confirms that the right piece was
    // found.
    ASSERT_NE(globe, nullptr);
    EXPECT_EQ(globe->size(), QSize(16, 16));
    // Compared with `on` in both directions: a lit globe while access is off fails as well as a
    // dark one while it is on.
    EXPECT_EQ(pixelsNear(*globe, parts.context().palette().orange.color()) > 20, row.on);
  }
}

TEST_F(PhonesRemoteTest, TheDetailsShowTheNotesInOrderWithTheLocalesShortTimes) {
  for (const auto& row : remoteCases()) {
    SCOPED_TRACE(row.name);
    const MacMenuState changed = stateFor(row);
    // Handed over directly as well, because the sheet passes a snapshot to this view only while
    // its block is listed, and the cases with access off have notes to check too.
    sheet.remoteDetails().apply(changed);
    show(changed);
    QStringList expected;
    for (const auto& note : row.notes) {
      // The expected time is written by the same formatter the details use, so the test holds in
      // whatever way the region writes 09:15.
      expected << QString::fromStdString(withTimes(note, texts(), now()));
    }
    EXPECT_THAT(notes(), ElementsAreArray(expected));
  }
}

TEST_F(PhonesRemoteTest, TheDetailsWriteSecondsWithAPointUnderADecimalCommaLocale) {
  const auto& locale = test::GermanLocale::shared();
  // Prints why the locale could not be set up, which depends on the machine and not on the code
  // under test.
  ASSERT_TRUE(locale.ready()) << locale.problem();
  // Held to the end of the test, so the notes are written and read while the decimal comma is in
  // force. It has to stand before the first snapshot is applied.
  const test::GermanLocale::Scope german(locale);
  ASSERT_TRUE(german.active());
  const auto& row = remoteCase("working, after a punch test");
  show(stateFor(row));
  sheet.remoteDetails().apply(stateFor(row));
  // Asserted, since the second note is read right after.
  ASSERT_EQ(notes().size(), 2);
  // 1234 milliseconds must read "1.2초" and not "1,2초". The comparison stops before the time of
  // day, which the region may write in its own way.
  EXPECT_TRUE(notes()[1].startsWith("자동 길 찾기 시험: 연결됨 · 1.2초 · "))
      << notes()[1].toStdString();
}

TEST_F(PhonesRemoteTest, ButtonsCallTheirActionOrShowTheDetails) {
  struct Press {
    // The name of a case in remoteCases().
    std::string status;
    QString button;
    std::vector<std::string> calls;
    int showDetails;
  };
  // "이유 보기" stays within the panel: it calls no action and asks once for the details. The other
  // two buttons call exactly one action and leave the details alone.
  const std::vector<Press> presses = {
      {"problem, the router is busy", "이유 보기", {}, 1},
      {"path finder out of reach", "이유 보기", {}, 1},
      {"active, the phone got no answer from outside", "이유 보기", {}, 1},
      {"another router", "이 공유기에서도 허용", {"allowThisRouter"}, 0},
      {"local network needed", "시스템 설정 열기", {"openLocalNetworkSettings"}, 0},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE(press.status);
    parts.actions().clear();
    // The sheet counts over its whole life and is never reset, so the difference tells what this
    // one click did. The recorded actions are cleared instead.
    const int before = sheet.showDetailsCalls();
    show(stateFor(remoteCase(press.status)));
    // Searched for on the card alone, so a button of the same name elsewhere on the sheet can't
    // take its place.
    auto* button = dynamic_cast<QAbstractButton*>(test::shownWithName(remoteCard(), press.button));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_THAT(parts.actions().calls(), ElementsAreArray(press.calls));
    EXPECT_EQ(sheet.showDetailsCalls() - before, press.showDetails);
  }
}

TEST_F(PhonesRemoteTest, TheSwitchAsksForTheNewValueAndCannotTurnOnWithoutAPhone) {
  const auto click = [&] {
    // Aims at the middle of the track. Without a position QTest clicks the middle of the widget,
    // which need not lie on the track.
    QTest::mouseClick(&toggle(), Qt::LeftButton, {}, toggle().trackRect().center().toPoint());
  };
  show(stateFor(remoteCase("off with a phone registered")));
  click();
  // The action carries the value wanted, the opposite of the one shown.
  EXPECT_THAT(parts.actions().calls(), ElementsAre("setRemoteEnabled:on"));
  // It shows the snapshot's value, not the one asked for, until a snapshot says otherwise.
  EXPECT_FALSE(toggle().isOn());

  // Cleared so that the next check sees the calls of its own click only.
  parts.actions().clear();
  show(stateFor(remoteCase("active through one router")));
  EXPECT_TRUE(toggle().isOn());
  click();
  EXPECT_THAT(parts.actions().calls(), ElementsAre("setRemoteEnabled:off"));

  parts.actions().clear();
  show(stateFor(remoteCase("off with no phone registered")));
  click();
  // The disabled switch ignores the click. As nothing was recorded, the last step below needs no
  // clearing.
  EXPECT_THAT(parts.actions().calls(), IsEmpty());
  // Switched on with no phone, it can still be switched off.
  show(stateFor(remoteCase("on with no phone registered: it can still be switched off")));
  click();
  EXPECT_THAT(parts.actions().calls(), ElementsAre("setRemoteEnabled:off"));
}

// ---- The registered phones ----

TEST_F(PhonesRemoteTest, WithoutAPhoneTheCardCountsNoneAndTheListSaysSoWithoutRemoveAll) {
  state.pairing.devices.clear();
  show();
  EXPECT_THAT(cardTexts(), UnorderedElementsAre("등록된 아이폰 없음", "새 아이폰 등록"));
  // The list keeps one line of words when it is empty, with no row around it.
  EXPECT_THAT(listTexts(), ElementsAre("아직 없음"));
  EXPECT_THAT(rows(), IsEmpty());
  EXPECT_EQ(test::shownWithName(sheet, "모두 지우기"), nullptr);
}

TEST_F(PhonesRemoteTest, OnePhoneIsOneRowWithoutCutLineNorRemoveAll) {
  show();
  EXPECT_THAT(cardTexts(), UnorderedElementsAre("등록된 아이폰 1대", "새 아이폰 등록"));
  EXPECT_THAT(listTexts(), ElementsAre("민지의 iPhone", "마지막 연결 1시간 전"));
  ASSERT_EQ(rows().size(), 1u);
  // The cut line parts a row from the one above it, so the first row has none.
  EXPECT_FALSE(rows()[0]->cutLine());
  EXPECT_GE(rows()[0]->height(), 40);
  // With a single phone its own minus button is enough; the menu comes with the second phone.
  EXPECT_EQ(test::shownWithName(sheet, "모두 지우기"), nullptr);
}

TEST_F(PhonesRemoteTest, TwoPhonesAreRowsWithACutLineBetweenAndTheRemoveAllMenu) {
  // Paired without ever connecting, so the two rows show both kinds of phrase: the last connection
  // and the registration.
  state.pairing.devices.push_back(phone("b2", "회사 iPad", now() - 72h));
  show();
  EXPECT_THAT(cardTexts(), UnorderedElementsAre("등록된 아이폰 2대", "새 아이폰 등록"));
  EXPECT_THAT(listTexts(),
              ElementsAre("민지의 iPhone", "마지막 연결 1시간 전", "회사 iPad", "등록 3일 전"));
  ASSERT_EQ(rows().size(), 2u);
  EXPECT_FALSE(rows()[0]->cutLine());
  EXPECT_TRUE(rows()[1]->cutLine());
  auto* removeAll = dynamic_cast<MacButton*>(test::shownWithName(sheet, "모두 지우기"));
  ASSERT_NE(removeAll, nullptr);
  EXPECT_EQ(removeAll->kind(), MacButtonKind::plain);
}

TEST_F(PhonesRemoteTest, NewIPhoneOpensPairing) {
  show();
  auto* button = dynamic_cast<MacButton*>(test::shownWithName(iPhonesCard(), "새 아이폰 등록"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->kind(), MacButtonKind::chip);
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_THAT(parts.actions().calls(), ElementsAre("openPairing"));
}

TEST_F(PhonesRemoteTest, TheMinusRemovesItsRowsPhoneAtOnceWithItsTooltipTheOnlyWarning) {
  // A second phone is needed here: the id in the recorded call then proves that the button belongs
  // to its row and not simply to the first one.
  state.pairing.devices.push_back(phone("b2", "회사 iPad", now() - 72h));
  show();
  // The button has no words of its own and is found by its accessible name, which contains the
  // name of the phone.
  auto* minus = dynamic_cast<QAbstractButton*>(test::shownWithName(sheet, "회사 iPad 지우기"));
  ASSERT_NE(minus, nullptr);
  EXPECT_EQ(minus->size(), QSize(26, 26));
  EXPECT_EQ(minus->toolTip(),
            "등록 지우기 · 이 아이폰은 다음 연결 때 비밀번호를 다시 입력해야 합니다");
  // The whole square takes the click, corner included.
  QTest::mouseClick(minus, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_THAT(parts.actions().calls(), ElementsAre("removeDevice:b2"));
  // The call has already been recorded without running a turn, and nothing more may follow later.
  EXPECT_EQ(parts.queue().pending(), 0u) << "nothing waits for a turn of the queue";
}

TEST_F(PhonesRemoteTest, TheMenusOneDestructiveItemRemovesAllAndDismissingRemovesNothing) {
  state.pairing.devices.push_back(phone("b2", "회사 iPad", now() - 72h));
  show();
  // Dismissed first: had Escape removed anything, the empty list of calls would show it. That list
  // being empty, the second try needs no clearing.
  EXPECT_THAT(pickFromDevicesMenu(std::nullopt), ElementsAre("등록된 아이폰 모두 지우기"));
  EXPECT_THAT(parts.actions().calls(), IsEmpty());
  EXPECT_THAT(pickFromDevicesMenu(QString("등록된 아이폰 모두 지우기")),
              ElementsAre("등록된 아이폰 모두 지우기"));
  EXPECT_THAT(parts.actions().calls(), ElementsAre("removeAllDevices"));
}

TEST_F(PhonesRemoteTest, OnlyThePhoneLoggedInReadsConnectedThoughBothShareItsName) {
  // Same name, different ids and times, so the order of the rows and the phrase in each can still
  // be told apart.
  state.pairing.devices = {phone("a1", "iPhone", now() - 48h, now() - 1h),
                           phone("b2", "iPhone", now() - 24h, now() - 2h)};
  // The name alone would fit both phones. The id has to decide, and the first row keeps its last
  // connection.
  state.connectedClient = "iPhone";
  state.connectedDeviceID = "b2";
  show();
  EXPECT_THAT(listTexts(), ElementsAre("iPhone", "마지막 연결 1시간 전", "iPhone", "지금 연결됨"));
  // Adds to the phrase of the connected phone only; the other row must stay as it was.
  state.connectedFromOutside = true;
  show();
  EXPECT_THAT(listTexts(),
              ElementsAre("iPhone", "마지막 연결 1시간 전", "iPhone", "지금 연결됨 · 밖에서"));
}

TEST_F(PhonesRemoteTest, RowsStayWithTheirPhonesAsTheListChanges) {
  state.pairing.devices.push_back(phone("b2", "회사 iPad", now() - 72h));
  show();
  // Kept to compare identity later: a row belongs to its phone, not to its place in the list.
  PanelBox* second = rows()[1];
  // The first phone was removed: the second one's row moves up and loses its cut line.
  state.pairing.devices.erase(state.pairing.devices.begin());
  show();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0], second);
  EXPECT_FALSE(second->cutLine());
  // The minus button must go with its row, otherwise it could still be clicked for a phone that is
  // gone.
  EXPECT_EQ(test::shownWithName(sheet, "민지의 iPhone 지우기"), nullptr);
  // A new phone ahead of it: its row is new, the old one keeps its phone and gains the line.
  state.pairing.devices.insert(state.pairing.devices.begin(),
                               phone("c3", "새 iPhone", now() - 10s, now() - 10s));
  show();
  ASSERT_EQ(rows().size(), 2u);
  // `second` is still alive here, so a new row can't have got its address by chance.
  EXPECT_NE(rows()[0], second);
  EXPECT_EQ(rows()[1], second);
  EXPECT_TRUE(second->cutLine());
  EXPECT_THAT(listTexts(), ElementsAre("새 iPhone", "방금 연결", "회사 iPad", "등록 3일 전"));
  // The row has changed its place twice by now, and its button must still remove b2 and not
  // whichever phone stands at its old place.
  QTest::mouseClick(dynamic_cast<QAbstractButton*>(test::shownWithName(sheet, "회사 iPad 지우기")),
                    Qt::LeftButton);
  EXPECT_THAT(parts.actions().calls(), ElementsAre("removeDevice:b2"));
  // None left: the rows go, the list says so.
  state.pairing.devices.clear();
  show();
  EXPECT_THAT(rows(), IsEmpty());
  EXPECT_THAT(listTexts(), ElementsAre("아직 없음"));
}

// ---- The just-paired notice ----

TEST_F(PhonesRemoteTest, TheJustPairedNoticeIsOneLineOrTwoWhenOutsideWasTurnedOn) {
  show();
  // The row alone, the measure for the heights below and for the card once the notice has gone.
  const int plainHeight = iPhonesCard().height();
  EXPECT_EQ(plainHeight, 44);

  state.justPaired = MacMenuState::JustPaired{"민지의 iPhone", false, now()};
  show();
  EXPECT_THAT(cardTexts(), UnorderedElementsAre("등록된 아이폰 1대", "새 아이폰 등록",
                                                "방금 등록했어요: 민지의 iPhone"));
  // The notice rises 4 points towards the row, and ends 11 points above the card's edge.
  auto* notice = test::shownWithName(iPhonesCard(), "방금 등록했어요: 민지의 iPhone");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->mapTo(&iPhonesCard(), QPoint()).x(), 12 + 28);
  const int oneLine = iPhonesCard().height();
  // The row's 44, less the 4 the notice rises, plus one line of 17 and the 11 below it: 68.
  EXPECT_EQ(oneLine, 44 - 4 + 17 + 11);

  // Changes the notice that is already shown, so the second line is added in place.
  state.justPaired->outsideTurnedOn = true;
  show();
  EXPECT_THAT(cardTexts(), UnorderedElementsAre("등록된 아이폰 1대", "새 아이폰 등록",
                                                "방금 등록했어요: 민지의 iPhone",
                                                "밖에서 등록돼서 '밖에서도 연결'을 켰어요"));
  // A gap of 2 and a line of 15 in the smaller type: 68 + 17 = 85.
  EXPECT_EQ(iPhonesCard().height(), oneLine + 2 + 15);

  // Gone with the notice: the card is the row alone again, its content where it was.
  const QPoint pairButton =
      test::shownWithName(iPhonesCard(), "새 아이폰 등록")->mapTo(&iPhonesCard(), QPoint());
  state.justPaired.reset();
  show();
  EXPECT_EQ(iPhonesCard().height(), plainHeight);
  // The same height could hide a shifted row, so the position of the button is compared as well.
  EXPECT_EQ(test::shownWithName(iPhonesCard(), "새 아이폰 등록")->mapTo(&iPhonesCard(), QPoint()),
            pairButton);
}

TEST_F(PhonesRemoteTest, ALongPhoneNameIsCutInTheMiddleOnOneLine) {
  const std::string name = "민지의 아주아주 긴 이름을 가진 iPhone 15 Pro Max 회사에서 쓰는 것 끝";
  state.justPaired = MacMenuState::JustPaired{name, false, now()};
  show();
  // Found by the whole text: the accessible name stays complete while the drawn text is shortened.
  auto* notice = dynamic_cast<PanelText*>(
      test::shownWithName(iPhonesCard(), QString::fromStdString("방금 등록했어요: " + name)));
  ASSERT_NE(notice, nullptr);
  // The lines as they are broken and shortened at the present width, not the full text.
  const QStringList lines = notice->shownLines(notice->width());
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith("방금 등록했어요: 민지의")) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith("쓰는 것 끝")) << lines[0].toStdString();
  // U+2026 is the single character for an ellipsis. Together with the two checks above it proves
  // that the cut lies in the middle: the beginning and the end of the name are both still there.
  EXPECT_TRUE(lines[0].contains(QChar(0x2026))) << lines[0].toStdString();
  EXPECT_EQ(notice->height(), notice->heightForWidth(notice->width()));
}

// ---- In place ----

TEST_F(PhonesRemoteTest, ASecondSnapshotAlikeChangesNoWidget) {
  // Two phones and a notice of two lines fill the other sections too, so a needless update in any
  // of them is noticed and not just one on the remote card.
  state.pairing.devices.push_back(phone("b2", "회사 iPad", now() - 72h));
  state.justPaired = MacMenuState::JustPaired{"회사 iPad", true, now()};
  for (const auto& row : remoteCases()) {
    SCOPED_TRACE(row.name);
    const MacMenuState changed = stateFor(row);
    show(changed);
    // Taken after the first showing, because a state may build its widgets when it is first
    // needed.
    const auto before = sheet.findChildren<QWidget*>();
    // Made between the two showings, so it counts the second only. A new one is made for each
    // case, and Qt removes the filters when it is destroyed.
    const ChangeCounter counter(sheet);
    show(changed);
    // Compares the pointers in order: a widget replaced by one that looks the same fails here.
    EXPECT_EQ(sheet.findChildren<QWidget*>(), before) << "no widget built again or removed";
    EXPECT_THAT(counter.counts(), IsEmpty()) << "nothing laid out, moved or painted again";
  }
}

TEST_F(PhonesRemoteTest, GoingThroughEveryStateBuildsNothingOnceEachWasShown) {
  // The first pass may build what a state needs for the first time. From then on everything has to
  // be reused.
  for (const auto& row : remoteCases()) show(stateFor(row));
  const auto built = sheet.findChildren<QWidget*>();
  std::vector<QRect> geometries;
  // Positions count from the parent, so together they cover the layout on every level.
  for (QWidget* widget : built) geometries.push_back(widget->geometry());
  // Ends on the same case as the first pass, which is why the geometries can be compared directly.
  for (const auto& row : remoteCases()) show(stateFor(row));
  EXPECT_EQ(sheet.findChildren<QWidget*>(), built);
  // The last state again draws as it did.
  std::vector<QRect> again;
  for (QWidget* widget : built) again.push_back(widget->geometry());
  EXPECT_EQ(again, geometries);
}

// ---- English ----

class PhonesRemoteEnglishTest : public PhonesRemoteTest {
 protected:
  PhonesRemoteEnglishTest() : PhonesRemoteTest(Language::english) {}
};

TEST_F(PhonesRemoteEnglishTest, SaysItAllInEnglish) {
  // The name of the phone from the base snapshot stays Korean: names are the user's data and are
  // not translated.
  state.pairing.devices.push_back(phone("b2", "Work iPad", now() - 72h));
  state.justPaired = MacMenuState::JustPaired{"Work iPad", true, now()};
  show(stateFor(remoteCase("another router")));
  EXPECT_THAT(cardTexts(),
              UnorderedElementsAre(
                  "Registered iPhones: 2", "Register a new iPhone", "Just registered: Work iPad",
                  "Registered from outside, so 'Connect from outside' was turned on"));
  // The phrases in English, in the user's region's words ("1 hr. ago", "1 hr ago").
  const RelativeDateFormatter english(AppLanguage::locale(texts()));
  const auto phrase = [&](Date date) {
    // std::get throws if the formatter has no phrase to give, which fails the test instead of
    // comparing with an empty text.
    return QString::fromStdString(std::get<std::string>(english.phrase(date, now())));
  };
  EXPECT_THAT(listTexts(), ElementsAre("민지의 iPhone", "Last connected " + phrase(now() - 1h),
                                       "Work iPad", "Registered " + phrase(now() - 72h)));
  auto* minus = test::shownWithName(sheet, "Remove Work iPad");
  ASSERT_NE(minus, nullptr);
  EXPECT_EQ(minus->toolTip(),
            "Remove registration · this iPhone will have to enter the password again next time it "
            "connects");
  EXPECT_NE(test::shownWithName(sheet, "Remove all"), nullptr);
  EXPECT_EQ(toggle().accessibleName(), "Connect from outside");
  EXPECT_THAT(shownLines(), ElementsAre(warning("This Wi-Fi's router is not allowed yet",
                                                "Allow this router too")));
  state.pairing.devices.clear();
  state.justPaired.reset();
  // Shows the base state again without the change of the case above, since stateFor() had worked
  // on a copy.
  show();
  EXPECT_THAT(listTexts(), ElementsAre("None yet"));
  EXPECT_THAT(cardTexts(), UnorderedElementsAre("No iPhones registered", "Register a new iPhone"));
}

TEST_F(PhonesRemoteEnglishTest, TheDetailsWriteTimesInTheTablesLanguage) {
  const auto& row = remoteCase("working, after a punch test");
  show(stateFor(row));
  // Applied directly too, as in the Korean test of the notes, so the check doesn't depend on
  // whether the block is listed.
  sheet.remoteDetails().apply(stateFor(row));
  const std::string time = shortTime(texts(), at(now(), 13, 7));
  // The space before PM is U+202F, a narrow no-break one; an ordinary space would not match.
  // Regions with a 24-hour clock give the second form.
  EXPECT_THAT(time, testing::AnyOf("1:07\u202FPM", "13:07")) << "English, in whatever region";
  EXPECT_THAT(
      notes(),
      ElementsAre("Connecting to the router…",
                  QString::fromStdString("Path finding test: connected · 1.2 s · " + time)));
}

// ---- Renders ----

// A snapshot the sections are drawn from, named for its render.
struct RenderFixture {
  // Becomes part of both the test's name and the PNG's. GoogleTest takes only letters, digits and
  // underscores there, and names must not repeat.
  std::string name;
  std::function<void(MacMenuState&, Date now)> change;
  // What the render test expects of the card and the globe. It has to match what `change` sets up.
  PaletteRole remotePaper = &MacMenuPalette::card;
  bool remoteOn = true;
};

// Three phones for three looks of a row: one that has connected, one that never has, and one whose
// name is too long for the width.
void phonesListed(MacMenuState& state, Date now) {
  state.pairing.devices = {phone("a1", "민지의 iPhone 15 Pro", now - 240h, now - 1h),
                           phone("b2", "회사 iPad", now - 72h),
                           phone("c3", "가족 공용 아주 긴 이름의 iPhone SE (거실 소파 옆 충전기)",
                                 now - 30h, now - 26h)};
  state.remoteCanEnable = true;
  state.remoteEnabled = true;
}

RenderFixture fromCase(std::string name, const std::string& caseName) {
  // Refers to the table itself, which outlives the fixture; `change` is copied into the lambda all
  // the same.
  const RemoteCase& row = remoteCase(caseName);
  return {std::move(name),
          [change = row.change](MacMenuState& state, Date now) {
            // Has to come first: it switches access on and allows it, and a case that is off sets
            // those fields back afterwards.
            phonesListed(state, now);
            change(state, now);
          },
          row.paper, row.on};
}

// AnyPathToASnapshotDrawsTheSameSections takes the fixture at index 4, the one with three routers.
// An entry put in before it changes which state that test compares.
std::vector<RenderFixture> renderFixtures() {
  return {
      {"phones_idle",
       [](MacMenuState& state, Date now) {
         phonesListed(state, now);
         // After phonesListed(), which had switched access on.
         state.remoteEnabled = false;
         state.remoteStatus = {Status::Off{}};
         state.justPaired = MacMenuState::JustPaired{
             "가족 공용 아주 긴 이름의 iPhone SE (거실 소파 "
             "옆 충전기)",
             true, now};
       },
       &MacMenuPalette::card, false},
      fromCase("remote_off_allowed", "off with a phone registered"),
      fromCase("remote_working", "working, after a punch test"),
      fromCase("remote_active_one_router", "active through one router"),
      fromCase("remote_active_three_routers",
               "active through three routers on battery, rooms ready, the phone came in"),
      fromCase("remote_path_finder_ready", "path finder ready after a refusal, on battery"),
      fromCase("remote_path_finder_connecting", "path finder, rooms connecting, on battery"),
      fromCase("remote_path_finder_unavailable", "path finder out of reach"),
      fromCase("remote_problem", "problem, the router is busy"),
      fromCase("remote_other_router", "another router"),
      fromCase("remote_local_network_needed", "local network needed"),
      {"remote_no_phone_yet",
       [](MacMenuState& state, Date now) {
         phonesListed(state, now);
         state.pairing.devices.clear();
         state.remoteCanEnable = false;
         state.remoteEnabled = false;
         state.remoteStatus = {Status::Off{}};
       },
       &MacMenuPalette::card, false},
  };
}

class PhonesRemoteRender : public testing::TestWithParam<RenderFixture> {};

TEST_P(PhonesRemoteRender, DrawsTheSectionsOnTheirPapers) {
  const auto& fixture = GetParam();
  // The language is fixed when the parts are built, so each gets its own parts and sheet. Palettes
  // and pixel ratios change on the same sheet.
  for (const Language language : {Language::korean, Language::english}) {
    PanelParts parts(language);
    PhonesSheet sheet(parts);
    MacMenuState state = test::readyState(parts.context().texts);
    fixture.change(state, parts.clock().now());
    sheet.apply(state);
    sheet.show();
    QApplication::processEvents();
    // The switch's knob slides into place on the panel's clock.
    parts.pass(MacSwitch::kAnimation);
    EXPECT_EQ(sheet.remote().widget().paper(), fixture.remotePaper);

    for (const auto& look : test::sheetsAt({1, 2})) {
      SCOPED_TRACE(test::nameOf(language) + " " + look.name());
      // The sheet has to be in the scheme before it is drawn, since the checks below compare it
      // with the palette of that look.
      parts.look().choose(look.scheme);
      const QImage image = test::renderWidget(sheet, look);
      // Saved before the pixels are checked, so there is a picture to look at when a check fails.
      test::saveRender(image, "phones-remote-" + fixture.name + "-" + test::nameOf(language), look);
      const auto& palette = look.palette();
      // 360 points wide, so 360 pixels at a ratio of 1 and 720 at 2.
      EXPECT_EQ(image.width(), 360 * look.devicePixelRatio);

      // Each card on its paper, seen in its padding halfway down its left edge.
      for (PanelBox* card :
           {&sheet.iPhones().widget(), &sheet.remote().widget(), &sheet.details()}) {
        // The cards are direct children of the sheet, so their geometry is already in the
        // coordinates of the image.
        const QRect box = card->geometry();
        EXPECT_EQ(test::pixelAt(image, QPointF(box.left() + 5, box.center().y())),
                  (palette.*card->paper()).color())
            << "card at " << box.top();
      }
      // The globe is orange while access is on, in the text's colour while it is off.
      auto* globe = firstShown<PaintedPiece>(sheet.remote().widget());
      ASSERT_NE(globe, nullptr);
      // The globe lies deeper than the cards, so its place has to be mapped to the sheet.
      const QRect globeBox(globe->mapTo(&sheet, QPoint()), globe->size());
      int orange = 0;
      int ink = 0;
      // QRect's bottom() and right() are the last points inside the rectangle, so the loops
      // include them: 16 by 16 gives 256 samples.
      for (int y = globeBox.top(); y <= globeBox.bottom(); ++y) {
        for (int x = globeBox.left(); x <= globeBox.right(); ++x) {
          // Takes the middle of each point. There is one sample for a point at any pixel ratio, so
          // the limit of 40 below holds for both.
          const QColor pixel = test::pixelAt(image, QPointF(x + 0.5, y + 0.5));
          if (test::channelDistance(pixel, palette.orange.color()) < 24) ++orange;
          if (test::channelDistance(pixel, palette.text.color()) < 24) ++ink;
        }
      }
      // Both colours are checked in both directions: a globe that is on must not show the text's
      // colour, and one that is off must not show orange.
      EXPECT_EQ(orange > 40, fixture.remoteOn) << orange << " orange points";
      EXPECT_EQ(ink > 40, !fixture.remoteOn) << ink << " points in the text's colour";
      // Every text fits its widget: nothing of the sections is cut off at the sheet's bottom.
      EXPECT_EQ(test::pixelAt(image, QPointF(180, sheet.height() - 3)), palette.bg.color());
    }
  }
}

// Whatever came before, a snapshot draws the same sections: updating in place leaves nothing
// behind.
TEST(PhonesRemoteRenderPathTest, AnyPathToASnapshotDrawsTheSameSections) {
  PanelParts parts;
  const auto draw = [&](const RenderFixture& fixture, PhonesSheet& sheet) {
    // The snapshot is made anew each time, so the sheet is the only thing that carries over from
    // one drawing to the next.
    MacMenuState state = test::readyState(parts.context().texts);
    fixture.change(state, parts.clock().now());
    sheet.apply(state);
    sheet.show();
    QApplication::processEvents();
    // Lets the switch's knob reach its end. A sheet that has just changed state would otherwise be
    // caught in the middle of the slide and differ from one that has not.
    parts.pass(MacSwitch::kAnimation);
    QApplication::processEvents();
    return test::renderWidget(sheet, test::Sheet{ColorScheme::light, 1});
  };
  const auto fixtures = renderFixtures();
  PhonesSheet direct(parts);
  // The reference: a new sheet that has never seen another state.
  const QImage expected = draw(fixtures[4], direct);
  PhonesSheet travelled(parts);
  // Goes through all the fixtures, the last one with no phone and access off. Coming back from
  // there, the rows, lines and notes all have to return.
  for (const auto& fixture : fixtures) draw(fixture, travelled);
  // QImage compares size and pixels, so a single point left behind fails.
  EXPECT_EQ(draw(fixtures[4], travelled), expected);
}

// The name generator puts the fixture's name into the test's name; by default there would be just
// an index.
INSTANTIATE_TEST_SUITE_P(Fixtures, PhonesRemoteRender, testing::ValuesIn(renderFixtures()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace orva
