/*
 * Checks what a tray icon is handed and when, and how the label waits for a tray to appear. Each
 * test builds a label over the fixture's images, drives it through show, schemeChanged or the
 * tray's own activated signal, and reads the result from the QSystemTrayIcon. Time moves only
 * through pass, which advances the manual clock and then runs the queue until it is idle. The
 * label learns of a tray from a callback that reads trayThere_ and counts its calls in trayLooks_,
 * so tests can tell both what it found and how often it looked.
 */
#include <gmock/gmock.h>

#include <QIcon>
#include <QSystemTrayIcon>
#include <chrono>
#include <filesystem>
#include <memory>

#include "menu_texts_fixture.h"
#include "panel/icons/menu_bar_icon_images.h"
#include "panel/tray/menu_bar_status_label.h"
#include "support/manual_clock.h"
#include "turn_queue.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using MenuBarIcon::Kind;

// A label over the shipped images on a main queue in virtual time, on a desktop whose tray the
// test switches on and off. The offscreen platform has no tray of its own.
class MenuBarStatusLabelTest : public testing::Test {
 protected:
  // The callback captures the fixture, so a label must be gone before the fixture is; the tests
  // hold theirs in local variables.
  std::unique_ptr<MenuBarStatusLabel> makeLabel() {
    return std::make_unique<MenuBarStatusLabel>(images_, queue_, [this] {
      ++trayLooks_;
      return trayThere_;
    });
  }

  void pass(Duration elapsed) {
    clock_->advance(elapsed);
    // Runs on until a turn does nothing, since work done in one turn may queue more.
    while (queue_->runTurn() > 0) {
    }
  }

  const MenuBarIconImages::Image& image(Kind kind, MenuBarIconStyle style) const {
    return images_.image(kind, style);
  }

  // What the tray was last handed, made stale so that a new handing shows.
  static void spoil(QSystemTrayIcon& tray) {
    // An empty icon and a text no image uses: if they are still there after a call, the label
    // handed nothing over.
    tray.setIcon(QIcon());
    tray.setToolTip(QStringLiteral("stale"));
  }

  // Copies of a QIcon share their cache key, so equal keys mean the very same icon without
  // comparing pixels.
  static qint64 iconKey(QSystemTrayIcon& tray) { return tray.icon().cacheKey(); }

  // Declared before queue_, whose initializer uses it; members are initialized in the order of
  // declaration.
  std::shared_ptr<test::ManualClock> clock_ = std::make_shared<test::ManualClock>();
  std::shared_ptr<test::TurnQueue> queue_ = test::TurnQueue::make(clock_);
  const MenuBarIconImages images_{
      iconFolderLoader(std::filesystem::path(ORVA_RESOURCES_DIR) / "icons"),
      test::textsIn(test::Language::korean), [] { return ColorScheme::light; }};
  bool trayThere_ = true;
  int trayLooks_ = 0;
};

TEST_F(MenuBarStatusLabelTest, ShowsEachKindInEachStyleWithItsDescription) {
  auto label = makeLabel();
  EXPECT_FALSE(label->trayIcon().isVisible()) << "no icon before the first image";
  for (const auto style : kAllMenuBarIconStyles) {
    for (const auto kind : MenuBarIcon::kAllKinds) {
      label->show(kind, style);
      EXPECT_EQ(iconKey(label->trayIcon()), image(kind, style).icon.cacheKey());
      EXPECT_EQ(label->trayIcon().toolTip().toStdString(), image(kind, style).description);
      EXPECT_TRUE(label->trayIcon().isVisible());
    }
  }
  label->show(Kind::attention, MenuBarIconStyle::outline);
  // The loop compares with the descriptions held by the images; this literal pins one of them to
  // its actual wording.
  EXPECT_EQ(label->trayIcon().toolTip(), QStringLiteral("ORVA · 확인 필요"));
}

TEST_F(MenuBarStatusLabelTest, HandsTheTrayANewImageOnlyWhenTheKindOrTheStyleChanged) {
  auto label = makeLabel();
  QSystemTrayIcon& tray = label->trayIcon();
  label->show(Kind::idle, MenuBarIconStyle::outline);

  spoil(tray);
  label->show(Kind::idle, MenuBarIconStyle::outline);
  EXPECT_TRUE(tray.icon().isNull()) << "the same image again";
  EXPECT_EQ(tray.toolTip(), QStringLiteral("stale"));

  // The tray is still stale from the spoil above, so the new icon and tooltip can come only from
  // the change of style.
  label->show(Kind::idle, MenuBarIconStyle::filled);
  EXPECT_EQ(iconKey(tray), image(Kind::idle, MenuBarIconStyle::filled).icon.cacheKey());
  EXPECT_EQ(tray.toolTip().toStdString(), image(Kind::idle, MenuBarIconStyle::filled).description);

  spoil(tray);
  label->show(Kind::connected, MenuBarIconStyle::filled);
  EXPECT_EQ(iconKey(tray), image(Kind::connected, MenuBarIconStyle::filled).icon.cacheKey());
  EXPECT_EQ(tray.toolTip().toStdString(),
            image(Kind::connected, MenuBarIconStyle::filled).description);
}

// The label does not compare schemes: told of a change, it hands over the icon it last showed,
// with the same cache key, although kind and style are unchanged. Before the first show it has
// none and must stay hidden.
TEST_F(MenuBarStatusLabelTest, ASchemeChangeHandsTheTrayTheSameImageAgain) {
  auto label = makeLabel();
  label->schemeChanged();
  EXPECT_TRUE(label->trayIcon().icon().isNull()) << "nothing to hand over before the first image";
  EXPECT_FALSE(label->trayIcon().isVisible());

  label->show(Kind::registering, MenuBarIconStyle::filled);
  spoil(label->trayIcon());
  label->schemeChanged();
  EXPECT_EQ(iconKey(label->trayIcon()),
            image(Kind::registering, MenuBarIconStyle::filled).icon.cacheKey());
}

TEST_F(MenuBarStatusLabelTest, OnlyALeftClickCounts) {
  auto label = makeLabel();
  // With onClick still empty the click must be ignored, as calling an empty std::function throws.
  label->trayIcon().activated(QSystemTrayIcon::Trigger);  // nobody listening yet
  int clicks = 0;
  label->onClick = [&] { ++clicks; };
  label->trayIcon().activated(QSystemTrayIcon::Trigger);
  EXPECT_EQ(clicks, 1);
  for (const auto other : {QSystemTrayIcon::Context, QSystemTrayIcon::DoubleClick,
                           QSystemTrayIcon::MiddleClick, QSystemTrayIcon::Unknown}) {
    label->trayIcon().activated(other);
  }
  EXPECT_EQ(clicks, 1);
}

TEST_F(MenuBarStatusLabelTest, WithATrayFromTheStartNeverLooksAgain) {
  auto label = makeLabel();
  int appeared = 0;
  label->onTrayAppeared = [&] { ++appeared; };
  EXPECT_TRUE(label->trayAvailable());
  pass(1min);
  // The one look is made when the label is built; a minute of virtual time adds none.
  EXPECT_EQ(trayLooks_, 1);
  EXPECT_EQ(appeared, 0);
}

TEST_F(MenuBarStatusLabelTest, LooksForATrayEveryTwoSecondsAndTellsOnceWhenOneAppears) {
  trayThere_ = false;
  auto label = makeLabel();
  int appeared = 0;
  label->onTrayAppeared = [&] {
    ++appeared;
    // Checked inside the callback, so the label must update its own state before it tells anyone.
    EXPECT_TRUE(label->trayAvailable()) << "already known when told";
  };
  EXPECT_FALSE(label->trayAvailable());
  EXPECT_EQ(trayLooks_, 1);

  // The looks fall at 0, 2, 4 and 6 seconds: nothing happens at 1999 ms, the next millisecond
  // brings the second look, and the fourth finds the tray.
  pass(1999ms);
  EXPECT_EQ(trayLooks_, 1);
  pass(1ms);
  EXPECT_EQ(trayLooks_, 2);
  pass(2s);
  EXPECT_EQ(trayLooks_, 3);
  EXPECT_FALSE(label->trayAvailable());
  EXPECT_EQ(appeared, 0);

  trayThere_ = true;
  pass(2s);
  EXPECT_EQ(trayLooks_, 4);
  EXPECT_EQ(appeared, 1);
  EXPECT_TRUE(label->trayAvailable());

  // A tray that goes and comes back is Qt's to follow; the label has nothing more to say.
  trayThere_ = false;
  pass(1min);
  EXPECT_EQ(trayLooks_, 4);
  EXPECT_EQ(appeared, 1);
}

TEST_F(MenuBarStatusLabelTest, StopsLookingWhenItGoes) {
  trayThere_ = false;
  // Destroyed right after its first look, with the next one still due; the ten seconds that follow
  // would otherwise bring more.
  makeLabel().reset();
  pass(10s);
  EXPECT_EQ(trayLooks_, 1);
}

}  // namespace
}  // namespace orva
