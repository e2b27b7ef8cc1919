// The pairing card built alone from snapshots: which of its rows each pairing situation shows
// and what they say, in Korean and in English; its buttons; its two countdowns in virtual time,
// armed only while on screen; the QR tile's whole-pixel modules, its cover and its empty
// dashed ticket, read from renders kept as PNGs; the steps' accessible names; and the warning
// card of a temporary password.
#include <gmock/gmock.h>

#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "connect_card_sheet.h"
#include "panel/controls/paragraph_text.h"
#include "panel/icons/pair_qr_code.h"
#include "panel/icons/pair_qr_layout.h"
#include "panel/sections/connect_card.h"
#include "panel/sections/countdown_text.h"
#include "panel/sections/password_display.h"
#include "panel/sections/password_row.h"
#include "panel/sections/password_temporary_card.h"
#include "panel/sections/qr_tile.h"
#include "panel/sections/step_row.h"
#include "panel/sections/warning_note.h"
#include "panel_fixture.h"
#include "widget_render.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::Language;
using test::PanelParts;
using test::Sheet;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

const std::string kLink =
    "https://orva.example/pair#AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywtLi8w"
    "MTIzNDU2Nzg5Ojs8PT4_QEFCQ0RFRkdISUpLTE1OT1BRUlNUVVZXWFlaW1xdXl9gYWJj";

using CardSheet = test::ConnectCardSheet;

// The snapshots the card is shown for, from the ready one; `now` is the panel clock's date.
void firstRun(MacMenuState& state, Date now) {
  state.pairing.devices.clear();
  state.pairing.alwaysOpen = true;
  state.qr = MacMenuState::QR{kLink, now + 3min, false};
}

void qrInUse(MacMenuState& state, Date now) {
  firstRun(state, now);
  state.qr->inUse = true;
}

void qrExpired(MacMenuState& state, Date now) {
  firstRun(state, now);
  state.qr.reset();
  state.qrExpired = true;
}

void alwaysOpenWithoutLink(MacMenuState& state, Date now) {
  firstRun(state, now);
  state.qr.reset();
}

void windowOpen(MacMenuState& state, Date now) { state.pairing.openUntil = now + 4min + 5s; }

void storeProblem(MacMenuState& state, Date now) {
  state.pairing.devices.clear();
  state.pairing.storeProblem = "등록된 아이폰 목록을 읽지 못했어요 (-25300)";
  state.qr = MacMenuState::QR{kLink, now + 3min, false};
}

void temporaryPassword(MacMenuState& state, Date now) {
  firstRun(state, now);
  state.passwordTemporary = true;
}

// Every text the card itself may show, so that a shown text of another part (the password row's
// buttons) is left out of the comparisons and a text that should not show is still caught.
const std::set<QString>& cardTexts() {
  static const std::set<QString> texts{
      "아이폰 연결하기",
      "취소",
      "아이폰 카메라로 이 QR을 찍으세요",
      "같은 Wi-Fi가 아니어도 돼요 · 5분 동안 아이폰 1대",
      "ORVA에서 '등록하고 연결'을 누르면 끝나요",
      "아이폰이 등록하는 중…",
      "QR 시간이 지났어요",
      "새 QR 만들기",
      "같은 Wi-Fi라면 비밀번호로도 등록돼요",
      "목록에 보이는 이름: 민지의 MacBook",
      "아이폰과 이 Mac을 같은 Wi-Fi에 연결하세요",
      "새 아이폰 ORVA에서 이 Mac을 고르세요",
      "아이폰 ORVA에서 이 Mac을 고르세요",
      "이 비밀번호를 입력하세요",
      "한 대가 등록되면 자동으로 닫혀요.",
      "처음 한 번만 등록하면 다음부터는 QR 없이 바로 연결돼요.",
      "저장된 비밀번호를 읽지 못해 지금은 임시 비밀번호를 보여 드려요. ORVA for Mac을 종료했다 "
      "다시 열어 주세요.",
      "등록된 아이폰 목록을 읽지 못했어요 (-25300)",
  };
  return texts;
}

// The panel's own widgets have no meta-object of their own, so findChildren cannot tell them
// apart: every descendant of the type, by a cast.
template <class T>
std::vector<T*> descendants(QWidget& root) {
  std::vector<T*> found;
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (auto* typed = dynamic_cast<T*>(widget)) found.push_back(typed);
  }
  return found;
}

template <class T>
T* descendant(QWidget& root) {
  const auto found = descendants<T>(root);
  return found.empty() ? nullptr : found.front();
}

QStringList shownCardTexts(QWidget& root) {
  QStringList texts;
  for (const QString& text : test::shownTexts(root)) {
    if (cardTexts().contains(text)) texts << text;
  }
  return texts;
}

std::vector<CountdownText*> shownCountdowns(QWidget& root) {
  std::vector<CountdownText*> shown;
  for (auto* countdown : descendants<CountdownText>(root)) {
    if (countdown->isVisibleTo(&root)) shown.push_back(countdown);
  }
  return shown;
}

QStringList countdownTexts(QWidget& root) {
  QStringList texts;
  for (auto* countdown : shownCountdowns(root)) texts << countdown->text();
  return texts;
}

std::vector<PasswordRow*> shownPasswordRows(QWidget& root) {
  std::vector<PasswordRow*> shown;
  for (auto* row : descendants<PasswordRow>(root)) {
    if (row->isVisibleTo(&root)) shown.push_back(row);
  }
  return shown;
}

bool isInside(QWidget* widget, QWidget* ancestor) {
  return widget != nullptr && ancestor != nullptr && ancestor->isAncestorOf(widget);
}

class ConnectCardTest : public testing::Test {
 protected:
  explicit ConnectCardTest(Language language = Language::korean) : parts(language) {}

  MacMenuState stateFor(void (*change)(MacMenuState&, Date)) {
    MacMenuState state = test::readyState(parts.context().texts);
    change(state, parts.clock().now());
    return state;
  }

  // Shows the sheet with the card as `change` leaves the ready snapshot.
  void show(void (*change)(MacMenuState&, Date)) {
    sheet.apply(stateFor(change));
    sheet.show();
    QApplication::processEvents();
  }

  QWidget& card() { return sheet.box(); }

  PanelParts parts;
  CardSheet sheet{parts};
};

TEST_F(ConnectCardTest, FirstRunShowsTheQRWithItsCountdownAndTheCompactPasswordRow) {
  show(firstRun);
  EXPECT_THAT(
      shownCardTexts(card()),
      ElementsAre("아이폰 연결하기", "아이폰 카메라로 이 QR을 찍으세요",
                  "같은 Wi-Fi가 아니어도 돼요 · 5분 동안 아이폰 1대",
                  "ORVA에서 '등록하고 연결'을 누르면 끝나요",
                  "같은 Wi-Fi라면 비밀번호로도 등록돼요", "목록에 보이는 이름: 민지의 MacBook",
                  "처음 한 번만 등록하면 다음부터는 QR 없이 바로 연결돼요."));
  EXPECT_THAT(countdownTexts(card()), ElementsAre("3:00 남음"));

  auto* code = card().findChild<PairQRCode*>();
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->isVisibleTo(&card()));
  EXPECT_EQ(code->link(), kLink);
  EXPECT_EQ(test::shownWithName(card(), "아이폰이 등록하는 중…"), nullptr);
  EXPECT_EQ(test::shownWithName(card(), "1단계"), nullptr) << "no steps beside the QR code";

  // One password row shows, the compact one, under the line that offers it.
  const auto rows = shownPasswordRows(card());
  ASSERT_EQ(rows.size(), 1u);
  QWidget* offer = test::shownWithName(card(), "같은 Wi-Fi라면 비밀번호로도 등록돼요");
  ASSERT_NE(offer, nullptr);
  EXPECT_GT(rows[0]->mapTo(&card(), QPoint()).y(), offer->mapTo(&card(), QPoint()).y());
  auto* password = descendant<PasswordDisplay>(*rows[0]);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->password(), "ABCD-EFGH-K");
}

TEST_F(ConnectCardTest, TheQRTileCoversItsCodeOrStandsEmptyAsADashedTicket) {
  struct Case {
    std::string name;
    void (*change)(MacMenuState&, Date);
    bool code;
    std::vector<QString> tileTexts;
    bool qrCountdown;
  };
  const std::vector<Case> cases{
      {"in use", qrInUse, true, {"아이폰이 등록하는 중…"}, true},
      {"expired", qrExpired, false, {"QR 시간이 지났어요", "새 QR 만들기"}, false},
      {"always open, no link yet", alwaysOpenWithoutLink, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.change);
    auto* tile = descendant<QRTile>(card());
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->isVisibleTo(&card()));
    EXPECT_EQ(tile->code().isVisibleTo(&card()), c.code);
    QStringList tileTexts = test::shownTexts(*tile);
    EXPECT_THAT(tileTexts, ElementsAreArray(c.tileTexts));
    EXPECT_EQ(shownCountdowns(card()).size(), c.qrCountdown ? 1u : 0u);
    // The rest of the QR section stays as it is.
    EXPECT_NE(test::shownWithName(card(), "아이폰 카메라로 이 QR을 찍으세요"), nullptr);
    EXPECT_NE(test::shownWithName(card(), "같은 Wi-Fi라면 비밀번호로도 등록돼요"), nullptr);
  }
}

TEST_F(ConnectCardTest, AnOpenWindowWithoutAQRShowsItsCountdownAndTheThreeSteps) {
  show(windowOpen);
  EXPECT_THAT(countdownTexts(card()), ElementsAre("새 아이폰 등록 중 · 4:05 남음"));
  EXPECT_NE(test::shownWithName(card(), "새 아이폰 등록 중 · 4:05 남음"), nullptr);
  EXPECT_THAT(
      shownCardTexts(card()),
      ElementsAre("취소", "아이폰과 이 Mac을 같은 Wi-Fi에 연결하세요",
                  "새 아이폰 ORVA에서 이 Mac을 고르세요", "목록에 보이는 이름: 민지의 MacBook",
                  "이 비밀번호를 입력하세요", "한 대가 등록되면 자동으로 닫혀요."));
  EXPECT_FALSE(descendant<QRTile>(card())->isVisibleTo(&card()));

  // Each step is one element named by its number, holding its own texts.
  QWidget* second = test::shownWithName(card(), "2단계");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(test::shownWithName(card(), "1단계"), nullptr);
  EXPECT_THAT(test::shownTexts(*second), ElementsAre("새 아이폰 ORVA에서 이 Mac을 고르세요",
                                                     "목록에 보이는 이름: 민지의 MacBook"));
  QWidget* third = test::shownWithName(card(), "3단계");
  ASSERT_NE(third, nullptr);
  const auto rows = shownPasswordRows(card());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(isInside(rows[0], third)) << "the password is the third step's content";
}

TEST_F(ConnectCardTest, TheCardKeepsOneCompactAndOneLargePasswordRowSharingTheEditor) {
  show(firstRun);
  const auto all = descendants<PasswordRow>(card());
  ASSERT_EQ(all.size(), 2u);
  PasswordRow* compact = shownPasswordRows(card()).at(0);
  show(windowOpen);
  PasswordRow* large = shownPasswordRows(card()).at(0);
  EXPECT_NE(compact, large);
  EXPECT_GT(large->sizeHint().height(), compact->sizeHint().height());
  EXPECT_EQ(descendants<PasswordRow>(card()).size(), 2u) << "nothing was built again";

  // Both follow the one editor: the large row opened, the compact one follows once shown.
  sheet.editing().begin("ABCD-EFGH-K");
  show(firstRun);
  EXPECT_NE(compact->findChild<QLineEdit*>(), nullptr);
  EXPECT_TRUE(compact->findChild<QLineEdit*>()->isVisibleTo(compact));
  EXPECT_TRUE(large->findChild<QLineEdit*>()->isVisibleTo(large));
}

TEST_F(ConnectCardTest, WithTheStoreUnreadableTheProblemComesFirstWithoutQRNorFootnote) {
  show(storeProblem);
  const QStringList texts = shownCardTexts(card());
  ASSERT_FALSE(texts.isEmpty());
  EXPECT_EQ(texts.front(), "등록된 아이폰 목록을 읽지 못했어요 (-25300)");
  EXPECT_THAT(texts, ElementsAre("등록된 아이폰 목록을 읽지 못했어요 (-25300)", "아이폰 연결하기",
                                 "아이폰과 이 Mac을 같은 Wi-Fi에 연결하세요",
                                 "아이폰 ORVA에서 이 Mac을 고르세요",
                                 "목록에 보이는 이름: 민지의 MacBook", "이 비밀번호를 입력하세요"));
  EXPECT_THAT(shownCountdowns(card()), IsEmpty()) << "no QR, so no QR countdown";
  EXPECT_FALSE(descendant<QRTile>(card())->isVisibleTo(&card()));
  // The warning badge stands beside the problem.
  std::vector<WarningNote*> notes;
  for (auto* note : descendants<WarningNote>(card())) {
    if (note->isVisibleTo(&card())) notes.push_back(note);
  }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_THAT(test::shownTexts(*notes[0]),
              ElementsAre("등록된 아이폰 목록을 읽지 못했어요 (-25300)"));
}

TEST_F(ConnectCardTest, ATemporaryPasswordIsNotedInsideTheCardUnderAnyProblem) {
  const QString note =
      "저장된 비밀번호를 읽지 못해 지금은 임시 비밀번호를 보여 드려요. ORVA for Mac을 종료했다 "
      "다시 열어 주세요.";
  show(temporaryPassword);
  QStringList texts = shownCardTexts(card());
  ASSERT_GE(texts.size(), 2);
  EXPECT_EQ(texts[0], note);
  EXPECT_EQ(texts[1], "아이폰 연결하기");

  MacMenuState both = stateFor(storeProblem);
  both.passwordTemporary = true;
  sheet.apply(both);
  texts = shownCardTexts(card());
  ASSERT_GE(texts.size(), 3);
  EXPECT_EQ(texts[0], "등록된 아이폰 목록을 읽지 못했어요 (-25300)");
  EXPECT_EQ(texts[1], note);

  show(firstRun);
  EXPECT_FALSE(shownCardTexts(card()).contains(note));
}

TEST_F(ConnectCardTest, CancelClosesThePairingWindowAndNewQRRenewsTheCode) {
  show(windowOpen);
  QWidget* cancel = test::shownWithName(card(), "취소");
  ASSERT_NE(cancel, nullptr);
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_THAT(parts.actions().calls(), ElementsAre("closePairing"));

  parts.actions().clear();
  show(qrExpired);
  EXPECT_EQ(test::shownWithName(card(), "취소"), nullptr);
  QWidget* renew = test::shownWithName(card(), "새 QR 만들기");
  ASSERT_NE(renew, nullptr);
  QTest::mouseClick(renew, Qt::LeftButton);
  EXPECT_THAT(parts.actions().calls(), ElementsAre("renewQR"));
}

TEST_F(ConnectCardTest, TheWindowCountdownTicksEverySecondAndStopsAtZero) {
  show(windowOpen);
  CountdownText* countdown = shownCountdowns(card()).at(0);
  EXPECT_EQ(countdown->time(), "4:05");
  parts.pass(1s);
  EXPECT_EQ(countdown->text(), "새 아이폰 등록 중 · 4:04 남음");
  EXPECT_NE(test::shownWithName(card(), "새 아이폰 등록 중 · 4:04 남음"), nullptr)
      << "its accessible name follows";
  parts.pass(1s);
  parts.pass(1s);
  EXPECT_EQ(countdown->time(), "4:02");

  // Up to the end of the window and past it, until a snapshot closes it.
  for (int second = 0; second < 245; ++second) parts.pass(1s);
  EXPECT_EQ(countdown->time(), "0:00");
  parts.pass(1s);
  EXPECT_EQ(countdown->time(), "0:00");

  MacMenuState late = stateFor(windowOpen);
  late.pairing.openUntil = parts.clock().now() - 30s;
  sheet.apply(late);
  EXPECT_EQ(countdown->time(), "0:00") << "an end in the past";
}

TEST_F(ConnectCardTest, AnEndInThePastShowsZeroFromTheStart) {
  MacMenuState state = stateFor(windowOpen);
  state.pairing.openUntil = parts.clock().now() - 2min;
  sheet.apply(state);
  sheet.show();
  EXPECT_THAT(countdownTexts(card()), ElementsAre("새 아이폰 등록 중 · 0:00 남음"));
}

TEST_F(ConnectCardTest, TheQRCountdownTicksToo) {
  show(firstRun);
  parts.pass(1s);
  EXPECT_THAT(countdownTexts(card()), ElementsAre("2:59 남음"));
  // A new code with a new deadline shows its own time at once.
  MacMenuState renewed = stateFor(firstRun);
  renewed.qr->until = parts.clock().now() + 5min;
  sheet.apply(renewed);
  EXPECT_THAT(countdownTexts(card()), ElementsAre("5:00 남음"));
}

TEST_F(ConnectCardTest, ACountdownArmsNoTimerWhileItIsNotOnScreen) {
  // Built and given a window but never shown: nothing ticks.
  sheet.apply(stateFor(windowOpen));
  EXPECT_EQ(parts.clock().armedTimers(), 0u);

  sheet.show();
  QApplication::processEvents();
  EXPECT_EQ(parts.clock().armedTimers(), 1u) << "one countdown on screen, one timer";

  // The panel closes: the countdown stops, and nothing runs however long it stays closed.
  sheet.hide();
  EXPECT_EQ(parts.clock().armedTimers(), 0u);
  parts.pass(10s);
  EXPECT_EQ(parts.queue().pending(), 0u);
  EXPECT_EQ(parts.clock().armedTimers(), 0u);

  // Opened again, it shows the time left now, not the time it stopped at.
  sheet.show();
  QApplication::processEvents();
  EXPECT_THAT(countdownTexts(card()), ElementsAre("새 아이폰 등록 중 · 3:55 남음"));
  EXPECT_EQ(parts.clock().armedTimers(), 1u);

  // The QR form's countdown replaces the window's: still one timer.
  show(firstRun);
  EXPECT_EQ(parts.clock().armedTimers(), 1u);
  // An expired code has no countdown, so no timer.
  show(qrExpired);
  EXPECT_EQ(parts.clock().armedTimers(), 0u);
  parts.pass(5s);
  EXPECT_EQ(parts.queue().pending(), 0u);
  // A store problem hides the code and its countdown.
  show(storeProblem);
  EXPECT_EQ(parts.clock().armedTimers(), 0u);
}

TEST_F(ConnectCardTest, UpdatesInPlaceAcrossSnapshots) {
  show(firstRun);
  const auto before = card().findChildren<QWidget*>();
  const QSize size = card().size();
  for (const auto change : {windowOpen, qrExpired, storeProblem, qrInUse, firstRun}) {
    show(change);
  }
  EXPECT_EQ(card().findChildren<QWidget*>(), before) << "no widget built again or removed";
  EXPECT_EQ(card().size(), size);

  // A snapshot a second that changes nothing the card shows costs no layout.
  QApplication::processEvents();
  const QRect titleGeometry = test::shownWithName(card(), "아이폰 연결하기")->geometry();
  show(firstRun);
  EXPECT_EQ(test::shownWithName(card(), "아이폰 연결하기")->geometry(), titleGeometry);
  EXPECT_EQ(card().size(), size);
}

class ConnectCardEnglishTest : public ConnectCardTest {
 protected:
  ConnectCardEnglishTest() : ConnectCardTest(Language::english) {}
};

bool hasHangul(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3) return true;
  }
  return false;
}

TEST_F(ConnectCardEnglishTest, ShowsEveryTextOfItsOwnInEnglish) {
  for (const auto change : {firstRun, qrInUse, qrExpired, windowOpen, temporaryPassword}) {
    show(change);
    for (const QString& text : test::shownTexts(card())) {
      if (text.contains("민지의 MacBook")) continue;  // the computer's name, as it is
      EXPECT_FALSE(hasHangul(text)) << text.toStdString();
    }
    for (const QString& text : countdownTexts(card())) {
      EXPECT_FALSE(hasHangul(text)) << text.toStdString();
    }
    for (const auto* step : descendants<StepRow>(card())) {
      EXPECT_FALSE(hasHangul(step->accessibleName())) << step->accessibleName().toStdString();
    }
  }
  show(windowOpen);
  EXPECT_NE(test::shownWithName(card(), "Step 2"), nullptr);
  // The longer English texts wrap, and every line shows.
  int wrapped = 0;
  for (auto* paragraph : descendants<ParagraphText>(card())) {
    if (!paragraph->isVisibleTo(&card())) continue;
    SCOPED_TRACE(paragraph->text().toStdString());
    EXPECT_GE(paragraph->height(), paragraph->heightForWidth(paragraph->width()));
    if (paragraph->lineTops(paragraph->width()).size() > 1) ++wrapped;
  }
  EXPECT_GE(wrapped, 2);
  EXPECT_THAT(countdownTexts(card()), ElementsAre("Registering a new iPhone · 4:05 left"));
  EXPECT_NE(test::shownWithName(card(), "Cancel"), nullptr);
  show(firstRun);
  EXPECT_NE(test::shownWithName(card(), "Connect an iPhone"), nullptr);
  EXPECT_THAT(countdownTexts(card()), ElementsAre("3:00 left"));
}

TEST(PasswordTemporaryCardTest, IsTheNoteOnAWarningPaperOfItsOwn) {
  PanelParts parts;
  QWidget holder;
  PasswordTemporaryCard card(parts.context(), &holder);
  EXPECT_EQ(&card.widget(), descendant<PanelBox>(holder));
  EXPECT_TRUE(card.widget().hasPaper());
  EXPECT_EQ(card.widget().paper(), &MacMenuPalette::paperWarn);
  EXPECT_EQ(card.widget().content().contentsMargins(), QMargins(12, 12, 12, 12));
  EXPECT_THAT(test::shownTexts(card.widget()),
              ElementsAre("저장된 비밀번호를 읽지 못해 지금은 임시 비밀번호를 보여 드려요. "
                          "ORVA for Mac을 종료했다 다시 열어 주세요."));
  EXPECT_NE(descendant<WarningNote>(card.widget()), nullptr);
}

// The temporary-password card alone, on its paper, as the panel paints it.
class TemporaryCardSheet final : public QWidget {
 public:
  explicit TemporaryCardSheet(PanelParts& parts) : card_(parts.context(), this) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 13, 12, 12);
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->addWidget(&card_.widget());
    for (int round = 0; round < 8; ++round) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    resize(360, heightForWidth(360));
  }

  PanelBox& box() { return card_.widget(); }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    card_.widget().paintPaper(painter, QRectF(card_.widget().geometry()));
  }

 private:
  PasswordTemporaryCard card_;
};

// ---- Renders ----

struct RenderCase {
  Sheet sheet;
  Language language;
};

std::string caseName(const testing::TestParamInfo<RenderCase>& info) {
  return test::nameOf(info.param.language) + "_" + info.param.sheet.name();
}

std::vector<RenderCase> everyRender() {
  std::vector<RenderCase> cases;
  for (const auto& sheet : test::sheetsAt({1, 2})) {
    for (const auto language : {Language::korean, Language::english}) {
      cases.push_back({sheet, language});
    }
  }
  return cases;
}

// The part of a render under `widget`, in device pixels.
QRect deviceRect(QWidget& widget, QWidget& root, int ratio) {
  const QRect logical(widget.mapTo(&root, QPoint()), widget.size());
  return QRect(logical.topLeft() * ratio, logical.size() * ratio);
}

class ConnectCardRender : public testing::TestWithParam<RenderCase> {
 protected:
  ConnectCardRender() : parts(GetParam().language, GetParam().sheet.scheme) {}

  QImage render(void (*change)(MacMenuState&, Date), const std::string& name) {
    MacMenuState state = test::readyState(parts.context().texts);
    change(state, parts.clock().now());
    sheet.apply(state);
    sheet.show();
    QApplication::processEvents();
    QImage image = test::renderWidget(sheet, GetParam().sheet);
    test::saveRender(image, "connect-card-" + name + "-" + test::nameOf(GetParam().language),
                     GetParam().sheet);
    return image;
  }

  const MacMenuPalette& palette() const { return GetParam().sheet.palette(); }
  int ratio() const { return GetParam().sheet.devicePixelRatio; }

  PanelParts parts;
  CardSheet sheet{parts};
};

TEST_P(ConnectCardRender, TheCodeIsDrawnModuleForModuleOnWholeDevicePixels) {
  const QImage image = render(firstRun, "first-run");
  auto* tile = descendant<QRTile>(sheet);
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->width(), 196);
  EXPECT_EQ(tile->height(), 196);
  EXPECT_EQ(tile->code().width(), 196);

  const std::optional<QImage> code = parts.context().qrImages.image(kLink);
  ASSERT_TRUE(code.has_value());
  const int modules = code->width();
  const QRect area = deviceRect(*tile, sheet, ratio());
  // Inside the white tile's rounded corners, where a dark panel would show.
  const int corner = static_cast<int>(std::ceil(PairQRCode::kCornerRadius * ratio()));
  const QRect paper = area.adjusted(corner, corner, -corner, -corner);
  // The code's first dark pixel is the top-left finder's corner, four quiet modules in.
  int left = -1, top = -1;
  for (int y = paper.top(); y <= paper.bottom() && top < 0; ++y) {
    for (int x = paper.left(); x <= paper.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 128) {
        left = x;
        top = y;
        break;
      }
    }
  }
  ASSERT_GE(top, 0) << "no code drawn";
  // The finder's top edge is seven dark modules wide.
  int run = 0;
  while (qGray(image.pixel(left + run, top)) < 128) ++run;
  ASSERT_EQ(run % 7, 0) << "the finder is " << run << " device pixels wide";
  const int perModule = run / 7;
  EXPECT_EQ(perModule, PairQRLayout::of(196, modules, ratio()).pixelsPerModule);
  const int originX = left - PairQRImage::kQuietModules * perModule;
  const int originY = top - PairQRImage::kQuietModules * perModule;
  // Every device pixel of the code is pure black or white, as its module is.
  int wrong = 0;
  for (int my = 0; my < modules; ++my) {
    for (int mx = 0; mx < modules; ++mx) {
      const bool dark = qGray(code->pixel(mx, my)) < 128;
      for (int dy = 0; dy < perModule; ++dy) {
        for (int dx = 0; dx < perModule; ++dx) {
          const QColor pixel =
              image.pixelColor(originX + mx * perModule + dx, originY + my * perModule + dy);
          if (pixel != (dark ? QColor(0, 0, 0) : QColor(255, 255, 255))) ++wrong;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // Centred in the tile, within a point: a widget rendered into an image lays its code out
  // for its screen's ratio, not the image's, and rounds the margin to that ratio's pixels.
  const int edge = modules * perModule;
  EXPECT_LE(std::abs((originX - area.left()) - (area.right() + 1 - (originX + edge))), ratio());
}

TEST_P(ConnectCardRender, TheCardStandsOnItsPaper) {
  const QImage image = render(firstRun, "first-run");
  // Inside the card's padding, clear of the cut corner: the card's paper.
  const QPoint inside = sheet.box().geometry().topLeft() + QPoint(6, 40);
  EXPECT_LE(test::channelDistance(test::pixelAt(image, inside), palette().card.color()), 2);
  EXPECT_GT(test::channelDistance(palette().card.color(), palette().bg.color()), 2);
}

TEST_P(ConnectCardRender, TheCoverHidesTheCodeWhileAPhoneRegisters) {
  const QImage open = render(firstRun, "first-run");
  const QImage covered = render(qrInUse, "qr-in-use");
  auto* tile = descendant<QRTile>(sheet);
  const QPoint topLeft = tile->mapTo(&sheet, QPoint());
  // The top-left finder pattern, dark in the open code, under the cover.
  const QPointF finder = QPointF(topLeft) + QPointF(30, 30);
  EXPECT_LT(qGray(test::pixelAt(open, finder).rgb()), 64);
  const QColor card = palette().card.color();
  EXPECT_LE(test::channelDistance(test::pixelAt(covered, finder),
                                  test::faded(QColor(0, 0, 0), card, 0.96)),
            3);
  // Where the code is white, the cover is all but the card's colour too.
  EXPECT_LE(test::channelDistance(test::pixelAt(covered, QPointF(topLeft) + QPointF(6, 98)),
                                  test::faded(QColor(255, 255, 255), card, 0.96)),
            3);
}

TEST_P(ConnectCardRender, AnExpiredCodeLeavesAnEmptyDashedTicket) {
  const QImage image = render(qrExpired, "qr-expired");
  render(alwaysOpenWithoutLink, "always-open-without-link");
  auto* tile = descendant<QRTile>(sheet);
  const QRect area = deviceRect(*tile, sheet, ratio());
  const QColor ticket = palette().ticket.color();
  EXPECT_LE(test::channelDistance(
                image.pixelColor(area.left() + 10 * ratio(), area.top() + 10 * ratio()), ticket),
            2);
  // Along the top edge the dashes alternate with the ticket.
  const int edgeRow = area.top() + static_cast<int>(0.6 * ratio());
  int dashed = 0, plain = 0;
  for (int x = area.left() + 6 * ratio(); x < area.right() - 6 * ratio(); ++x) {
    const int distance = test::channelDistance(image.pixelColor(x, edgeRow), ticket);
    if (distance > 20) ++dashed;
    if (distance <= 4) ++plain;
  }
  EXPECT_GT(dashed, 20 * ratio());
  EXPECT_GT(plain, 20 * ratio());
}

TEST_P(ConnectCardRender, StepsStandOnTheirNumberTiles) {
  const QImage image = render(windowOpen, "window-open");
  const bool english = GetParam().language == Language::english;
  QWidget* first = test::shownWithName(sheet.box(), english ? "Step 1" : "1단계");
  ASSERT_NE(first, nullptr);
  // The tile's paper covers most of its frame, left of the step's title.
  const QPoint tile = first->mapTo(&sheet, QPoint());
  int painted = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const QColor pixel = test::pixelAt(image, QPointF(tile) + QPointF(x + 0.5, y + 0.5));
      if (test::channelDistance(pixel, palette().card.color()) > 20) ++painted;
    }
  }
  EXPECT_GT(painted, 250);
}

// Whatever came before, a snapshot draws the same card: updating in place leaves nothing behind.
TEST_P(ConnectCardRender, AnyPathToASnapshotDrawsTheSameCard) {
  const QImage direct = render(windowOpen, "window-open");
  render(storeProblem, "store-problem");
  render(temporaryPassword, "temporary-password");
  render(qrInUse, "qr-in-use");
  EXPECT_EQ(render(windowOpen, "window-open-again"), direct);
}

TEST_P(ConnectCardRender, TheTemporaryPasswordCardIsOnWarningPaper) {
  TemporaryCardSheet temporary(parts);
  temporary.show();
  QApplication::processEvents();
  const QImage image = test::renderWidget(temporary, GetParam().sheet);
  test::saveRender(image, "password-temporary-card-" + test::nameOf(GetParam().language),
                   GetParam().sheet);
  const QRect box = temporary.box().geometry();
  EXPECT_GE(box.height(), 12 + 15 + 12);
  // Inside the padding, clear of the cut corners: the warning paper.
  EXPECT_LE(
      test::channelDistance(test::pixelAt(image, box.center() + QPoint(0, box.height() / 2 - 4)),
                            palette().paperWarn.color()),
      2);
  EXPECT_GT(test::channelDistance(palette().paperWarn.color(), palette().card.color()), 2);
  // The warning badge stands in the top-left corner of the padding.
  int orange = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 14; ++x) {
      const QColor pixel = test::pixelAt(image, QPointF(box.topLeft() + QPoint(12 + x, 12 + y)));
      if (test::channelDistance(pixel, palette().orange.color()) < 40) ++orange;
    }
  }
  EXPECT_GT(orange, 30);
}

INSTANTIATE_TEST_SUITE_P(Sheets, ConnectCardRender, testing::ValuesIn(everyRender()), caseName);

}  // namespace
}  // namespace orva
