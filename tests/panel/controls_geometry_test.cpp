#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "panel/controls/mac_button_kind.h"
#include "panel/controls/mac_scroll_geometry.h"
#include "panel/controls/paragraph_pitch.h"
#include "panel/controls/toggle_geometry.h"

namespace orva {
namespace {

using Decoration = MacButtonLook::Decoration;

struct KindRow {
  MacButtonKind kind;
  double fontSize;
  int weight;
  PaletteRole textRole;
  bool hugsText;
  double padding;
  bool fillsWidth;
  double height;
  Decoration decoration;
};

TEST(MacButtonLookTest, EachKindHasItsFontPaddingHeightAndDecoration) {
  const auto text = &MacMenuPalette::text;
  const KindRow rows[] = {
      {MacButtonKind::primary, 12, 700, &MacMenuPalette::primaryFg, true, 12, false, 26,
       Decoration::filledCorner},
      {MacButtonKind::chip, 12, 600, text, true, 8, false, 24, Decoration::outline},
      {MacButtonKind::chipLoose, 12, 600, text, true, 10, false, 24, Decoration::outline},
      {MacButtonKind::wideChip, 13, 600, text, false, 0, true, 28, Decoration::outline},
      {MacButtonKind::card, 13, 600, text, true, 14, false, 26, Decoration::outline},
      {MacButtonKind::plain, 11, 600, text, false, 2, false, 22, Decoration::underline},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.kind));
    const auto look = MacButtonLook::of(row.kind);
    EXPECT_EQ(look.fontSize, row.fontSize);
    EXPECT_EQ(look.fontWeight, row.weight);
    EXPECT_EQ(look.textRole, row.textRole);
    EXPECT_EQ(look.hugsText, row.hugsText);
    EXPECT_EQ(look.horizontalPadding, row.padding);
    EXPECT_EQ(look.fillsWidth, row.fillsWidth);
    EXPECT_EQ(look.height, row.height);
    EXPECT_EQ(look.decoration, row.decoration);
  }
}

TEST(MacButtonLookTest, DisabledWinsOverPressed) {
  EXPECT_EQ(MacButtonLook::opacity(true, false), 1.0);
  EXPECT_EQ(MacButtonLook::opacity(true, true), 0.6);
  EXPECT_EQ(MacButtonLook::opacity(false, false), 0.4);
  EXPECT_EQ(MacButtonLook::opacity(false, true), 0.4);
}

TEST(ToggleGeometryTest, KnobSitsInsideItsBoxAtEitherEndOfTheTrack) {
  const QRectF track = ToggleGeometry::track(50, 22);
  EXPECT_EQ(track, QRectF(58, 0, 40, 22));
  EXPECT_EQ(ToggleGeometry::knob(track, 0), QRectF(61, 3, 16, 16));
  EXPECT_EQ(ToggleGeometry::knob(track, 1), QRectF(79, 3, 16, 16));
  EXPECT_EQ(ToggleGeometry::knob(track, 0.5), QRectF(70, 3, 16, 16));
  // The rim shows 1.2 around the knob, still inside the 22-pixel knob box.
  const QRectF rim = ToggleGeometry::knobRim(track, 1);
  EXPECT_DOUBLE_EQ(rim.left(), 77.8);
  EXPECT_DOUBLE_EQ(rim.width(), 18.4);
  EXPECT_LE(rim.right(), track.right());
  // A label-less switch starts at the edge; a taller row centres the track.
  EXPECT_EQ(ToggleGeometry::track(0, 30), QRectF(0, 4, 40, 22));
  EXPECT_EQ(ToggleGeometry::box(20), QRectF(0, 3, 14, 14));
}

struct ScrollRow {
  double viewport, content, offset;
  bool bar;
  double thumbLength, thumbTop;
  bool topFade, bottomFade;
};

TEST(MacScrollGeometryTest, BarThumbAndFadesFollowTheScroll) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const ScrollRow rows[] = {
      // Content that fits: no bar, no fades.
      {280, 200, 0, false, 274 * 280 / 200.0, 3, false, false},
      // One pixel over is still no bar; one and a half is.
      {280, 281, 0, false, 274 * 280 / 281.0, 3, false, false},
      {280, 281.5, 0, true, 274 * 280 / 281.5, 3, false, true},
      // Top, middle and bottom of a long list.
      {280, 560, 0, true, 137, 3, false, true},
      {280, 560, 140, true, 137, 3 + 0.5 * 137, true, true},
      {280, 560, 280, true, 137, 3 + 137, true, false},
      // Past the bottom the thumb stops at the end of its travel.
      {280, 560, 400, true, 137, 3 + 137, true, false},
      // Very long content keeps the thumb at 28.
      {280, 100000, 0, true, 28, 3, false, true},
      // A rubber band past the top, or no number at all: thumb at the top, no top fade.
      {280, 560, -20, true, 137, 3, false, true},
      {280, 560, kNaN, true, 137, 3, false, false},
      // Within one pixel of either end the fade stays hidden.
      {280, 560, 1, true, 137, 3 + 137 / 280.0, false, true},
      {280, 560, 279, true, 137, 3 + 137 * 279 / 280.0, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.viewport << " " << row.content << " " << row.offset);
    const auto g = MacScrollGeometry::of(row.viewport, row.content, row.offset);
    EXPECT_EQ(g.barDrawn, row.bar);
    EXPECT_DOUBLE_EQ(g.trackLength, row.viewport - 6);
    EXPECT_NEAR(g.thumbLength, row.thumbLength, 1e-9);
    EXPECT_NEAR(g.thumbTop, row.thumbTop, 1e-9);
    EXPECT_EQ(g.topFade, row.topFade);
    EXPECT_EQ(g.bottomFade, row.bottomFade);
  }
}

TEST(MacScrollGeometryTest, ShortBoxesTravelAtLeastOne) {
  for (const double viewport : {10.0, 20.0, 34.0, 34.9}) {
    EXPECT_EQ(MacScrollGeometry::of(viewport, 1000, 0).travel, 1) << viewport;
  }
  EXPECT_GT(MacScrollGeometry::of(40, 1000, 0).travel, 1);
}

TEST(MacScrollGeometryTest, BoxIsAsTallAsItsContentUpToTheMaximum) {
  EXPECT_EQ(MacScrollGeometry::visibleHeight(280, 0), 280);  // not measured yet
  EXPECT_EQ(MacScrollGeometry::visibleHeight(280, 120), 120);
  EXPECT_EQ(MacScrollGeometry::visibleHeight(280, 900), 280);
}

TEST(MacScrollGeometryTest, DragOnTheThumbMovesFromWhereItWas) {
  const auto g = MacScrollGeometry::of(280, 560, 140);  // thumb from 71.5 to 208.5
  for (const double y : {g.thumbTop, g.thumbTop + 60, g.thumbTop + g.thumbLength}) {
    EXPECT_DOUBLE_EQ(g.dragStart(y), 0.5) << y;
  }
  EXPECT_DOUBLE_EQ(g.dragged(0.5, 137 * 0.25), 0.75);
  EXPECT_DOUBLE_EQ(g.dragged(0.5, 500), 1);
  EXPECT_DOUBLE_EQ(g.dragged(0.5, -500), 0);
}

TEST(MacScrollGeometryTest, PressOnTheTrackCentresTheThumbUnderThePointer) {
  const auto g = MacScrollGeometry::of(280, 560, 0);  // thumb from 3 to 140, travel 137
  EXPECT_DOUBLE_EQ(g.dragStart(150), (150 - 3 - 68.5) / 137);
  EXPECT_DOUBLE_EQ(g.dragStart(277), 1);  // clamped at the bottom
  const auto scrolled = MacScrollGeometry::of(280, 560, 280);
  EXPECT_DOUBLE_EQ(scrolled.dragStart(10), 0);  // above the thumb, clamped at the top
}

TEST(ParagraphPitchTest, SpareRoomGoesBetweenTheLinesAndHalfAtEachEnd) {
  const auto p = ParagraphPitch::of(13, 17);
  EXPECT_EQ(p.extra, 4);
  EXPECT_EQ(p.pitch(), 17);
  EXPECT_EQ(p.lineTop(0), 2);
  EXPECT_EQ(p.lineTop(2), 36);
  EXPECT_EQ(p.blockHeight(3), 51);
}

TEST(ParagraphPitchTest, AFontTallerThanThePitchKeepsItsOwnLineHeight) {
  const auto p = ParagraphPitch::of(21.5, 15);
  EXPECT_EQ(p.extra, 0);
  EXPECT_EQ(p.pitch(), 21.5);
  EXPECT_EQ(p.lineTop(0), 0);
}

}  // namespace
}  // namespace orva
