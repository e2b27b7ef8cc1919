// The pure arithmetic of the drawings: placements, widths, looks and corners.
#include <gmock/gmock.h>

#include <QPainterPath>
#include <cmath>
#include <vector>

#include "panel/kit/cut_glyph.h"
#include "panel/kit/number_tile.h"
#include "panel/kit/paper_card.h"
#include "panel/kit/paper_dash.h"
#include "panel/kit/paper_mac_art.h"
#include "panel/kit/paper_shape.h"
#include "panel/kit/pen_check.h"
#include "panel/kit/pen_stroke.h"
#include "panel/kit/rule_line.h"
#include "panel/kit/warning_badge.h"

namespace orva {
namespace {

// Absorbs the rounding of decimal factors such as 2.6 and 0.38, far below anything visible.
constexpr double kExact = 1e-9;

void expectPoint(const QPointF& actual, const QPointF& expected) {
  EXPECT_NEAR(actual.x(), expected.x(), kExact)
      << "x of (" << expected.x() << ", " << expected.y() << ")";
  EXPECT_NEAR(actual.y(), expected.y(), kExact)
      << "y of (" << expected.x() << ", " << expected.y() << ")";
}

struct PlacementCase {
  const char* name;
  QRectF rect;
  QPointF unit;      // in a 16-unit view box
  QPointF expected;  // in the rectangle
};

// Scaled by the shorter side and anchored at the top-leading corner, never centred.
const PlacementCase kPlacements[] = {
    {"wide: the spare width is left over on the trailing side",
     {10, 20, 48, 24},
     {16, 16},
     {34, 44}},
    {"wide: the origin is the top-leading corner", {10, 20, 48, 24}, {0, 0}, {10, 20}},
    {"tall: the spare height is left over at the bottom", {5, 5, 8, 40}, {16, 16}, {13, 13}},
    {"tall: a point inside", {5, 5, 8, 40}, {2.6, 8.6}, {6.3, 9.3}},
    {"square", {0, 0, 32, 32}, {13.6, 3.4}, {27.2, 6.8}},
};

// In the 48 × 24 rectangle the scale is 24 / 16 = 1.5, so (16, 16) lands at (10 + 24, 20 + 24) =
// (34, 44). In the 8 × 40 one it is 0.5, and (2.6, 8.6) lands at (5 + 1.3, 5 + 4.3).
TEST(ViewBoxShapeTest, PlacesViewBoxUnitsInAnyRectangle) {
  for (const auto& item : kPlacements) {
    SCOPED_TRACE(item.name);
    expectPoint(ViewBoxShape::placement(16, item.rect).map(item.unit), item.expected);
  }
}

TEST(ViewBoxShapeTest, APathKeepsItsProportionsInANonSquareRectangle) {
  // The check starts at (2.6, 8.6) and ends at (13.6, 3.4) in its 16-unit box.
  const QPainterPath check = PenStroke::check.pathIn(QRectF(10, 20, 48, 24));
  // One move and two lines. The assertion stops the test before elements that may not exist are
  // read.
  ASSERT_EQ(check.elementCount(), 3);
  expectPoint(check.elementAt(0), QPointF(10 + 2.6 * 1.5, 20 + 8.6 * 1.5));
  expectPoint(check.elementAt(2), QPointF(10 + 13.6 * 1.5, 20 + 3.4 * 1.5));

  // The minus glyph's disc spans 3..21 of 24 units: in a rectangle twice as wide as tall it
  // stays round and at the leading side.
  const QRectF disc = CutGlyph::minus().pathIn(QRectF(0, 0, 48, 24)).boundingRect();
  // The scale is 24 / 24 = 1, so view box units read directly as the expected figures. A centred
  // glyph would have its left edge at 15 instead of 3.
  EXPECT_NEAR(disc.left(), 3, 1e-6);
  EXPECT_NEAR(disc.top(), 3, 1e-6);
  EXPECT_NEAR(disc.width(), 18, 1e-6);
  EXPECT_NEAR(disc.height(), 18, 1e-6);
}

TEST(CutGlyphTest, EachGlyphIsFinishedOnceForTheNonZeroRule) {
  for (const CutGlyph* glyph : {&CutGlyph::globe(), &CutGlyph::phone(), &CutGlyph::minus()}) {
    EXPECT_EQ(glyph->viewBox(), 24);
    // QPainterPath starts with the odd-even rule, so the non-zero one has to be set on the path.
    // The contains() checks below follow the path's own rule too.
    EXPECT_EQ(glyph->unitPath().fillRule(), Qt::WindingFill);
    EXPECT_FALSE(glyph->unitPath().isEmpty());
  }
  // The same address on both calls shows that the glyph is one shared object, not built anew for
  // each caller.
  EXPECT_EQ(&CutGlyph::globe(), &CutGlyph::globe());
  // The globe's equator is cut right through the disc: its middle is not filled, nor is the
  // disc's edge where the equator's round ends pass over it.
  EXPECT_FALSE(CutGlyph::globe().unitPath().contains(QPointF(12, 12)));
  EXPECT_FALSE(CutGlyph::globe().unitPath().contains(QPointF(2.5, 12)));
  EXPECT_FALSE(CutGlyph::globe().unitPath().contains(QPointF(21.5, 12)));
  // Each glyph is probed both in a cut and in its body, so neither a lost cut nor an empty shape
  // can pass.
  EXPECT_TRUE(CutGlyph::globe().unitPath().contains(QPointF(12, 8)));
  EXPECT_FALSE(CutGlyph::phone().unitPath().contains(QPointF(12, 12)));
  EXPECT_TRUE(CutGlyph::phone().unitPath().contains(QPointF(12, 4)));
  EXPECT_FALSE(CutGlyph::minus().unitPath().contains(QPointF(12, 12)));
  EXPECT_TRUE(CutGlyph::minus().unitPath().contains(QPointF(12, 7)));
}

struct PenWidthCase {
  double size;
  double check;
  double mark;
};

// Both rows keep the same proportions: the check's pen is 0.1625 of the size (2.6 / 16) and the
// mark's 0.10625 (1.7 / 16). A fixed width would fail one of the rows.
TEST(PenWidthTest, PensThickenWithTheSize) {
  const PenWidthCase cases[] = {{14, 2.275, 1.4875}, {16, 2.6, 1.7}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.size);
    EXPECT_DOUBLE_EQ(PenCheck(item.size).lineWidth(), item.check);
    EXPECT_DOUBLE_EQ(WarningBadge(item.size).markWidth(), item.mark);
  }
}

// From 1 upwards the looks repeat every three steps, so 4 has the look of 1 and 5 that of 2. Zero
// and negative numbers take the first look; a plain remainder of number - 1 would be negative
// there. The looks name palette entries instead of colours, so they hold for any scheme.
TEST(NumberTileTest, StepsTakeTurnsThroughThreeLooks) {
  const NumberTile::Look first{&MacMenuPalette::primaryBg, &MacMenuPalette::primaryFg, -5};
  const NumberTile::Look second{&MacMenuPalette::tileBlue, &MacMenuPalette::onTileBlue, 4};
  const NumberTile::Look third{&MacMenuPalette::tilePink, &MacMenuPalette::onTilePink, -3};
  const struct {
    int number;
    NumberTile::Look look;
  } cases[] = {{-1, first}, {0, first}, {1, first}, {2, second},
               {3, third},  {4, first}, {5, second}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.number);
    EXPECT_TRUE(NumberTile::lookFor(item.number) == item.look);
  }
}

// The corners are compared by index, so their order around the paper counts as well as their
// places.
struct CutCase {
  PaperCut cut;
  QSizeF size;
  std::vector<QPointF> corners;  // relative to the rectangle's top-left
};

// The fixed offsets stay fixed on a small paper; only the fractions scale.
const CutCase kCuts[] = {
    {PaperCut::one, {300, 80}, {{0, 1.5}, {114, 0}, {300, 1}, {299, 80}, {168, 78.5}, {1, 80}}},
    {PaperCut::one, {12, 6}, {{0, 1.5}, {4.56, 0}, {12, 1}, {11, 6}, {6.72, 4.5}, {1, 6}}},
    {PaperCut::two, {300, 80}, {{1.5, 0}, {300, 2}, {298.5, 79}, {132, 80}, {0, 78.5}}},
    {PaperCut::two, {12, 6}, {{1.5, 0}, {12, 2}, {10.5, 5}, {5.28, 6}, {0, 4.5}}},
    {PaperCut::three, {300, 80}, {{0, 0}, {186, 1.5}, {298, 0}, {300, 78.5}, {1.5, 80}}},
    {PaperCut::three, {12, 6}, {{0, 0}, {7.44, 1.5}, {10, 0}, {12, 4.5}, {1.5, 6}}},
};

// In cut one the second corner lies at 0.38 of the width, 114 of 300 and 4.56 of 12, while its
// first stays 1.5 below the top on both papers. The origin is away from zero, so corners that
// ignored the rectangle's position would fail.
TEST(PaperShapeTest, CardCornersOnLargeAndSmallPaper) {
  const QPointF origin(10, 20);
  for (const auto& item : kCuts) {
    SCOPED_TRACE(testing::Message() << "cut " << static_cast<int>(item.cut) << " on "
                                    << item.size.width() << "x" << item.size.height());
    const auto corners = PaperShape::of(item.cut).cornersIn(QRectF(origin, item.size));
    // Keeps the loop from reading past the shorter list. A failure here ends the whole test,
    // leaving later cuts unchecked.
    ASSERT_EQ(corners.size(), item.corners.size());
    for (std::size_t i = 0; i < corners.size(); ++i)
      expectPoint(corners[i], origin + item.corners[i]);

    const QPainterPath path = PaperShape::of(item.cut).pathIn(QRectF(origin, item.size));
    // The extra element is the line back to the start: cut one's six corners give one move and six
    // lines, seven in all.
    EXPECT_EQ(path.elementCount(), static_cast<int>(item.corners.size()) + 1) << "closed";
    expectPoint(path.elementAt(path.elementCount() - 1), origin + item.corners.front());
  }
}

// The box is inset by 2 at both sides and 3 at the top, with the bottom shared: 23 + 37 = 60 = 20
// + 40.
TEST(PaperCardTest, TheShadowBoxSitsInsideTheContentDownToItsBottom) {
  const QRectF box = PaperCard::shadowBox(QRectF(10, 20, 100, 40));
  EXPECT_EQ(box, QRectF(12, 23, 96, 37));
}

// The line's y is 10 + 6 / 2 = 13, and it spans the full width from 4 to 54.
TEST(RuleLineTest, RunsAcrossTheMiddle) {
  EXPECT_EQ(RuleLine::in(QRectF(4, 10, 50, 6)), QLineF(4, 13, 54, 13));
}

// QPen measures its dash pattern in pen widths. The expected 3 and 2 therefore mean 3 and 2 points
// for the line of width 1, but 3.6 and 2.4 points for the ticket of width 1.2.
TEST(PaperDashTest, DashesAreInPointsAndGivenToThePenInPenWidths) {
  const struct {
    const char* name;
    const PaperDash& dash;
    double width;
  } cases[] = {{"line", PaperDash::line, 1}, {"ticket", PaperDash::ticket, 1.2}};
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    const QPen pen = item.dash.pen(Qt::black);
    EXPECT_DOUBLE_EQ(pen.widthF(), item.width);
    EXPECT_EQ(pen.capStyle(), Qt::FlatCap);
    EXPECT_EQ(pen.joinStyle(), Qt::MiterJoin);
    EXPECT_DOUBLE_EQ(pen.miterLimit(), 10);
    EXPECT_DOUBLE_EQ(pen.dashOffset(), 0);
    ASSERT_EQ(pen.dashPattern().size(), 2);
    EXPECT_NEAR(pen.dashPattern()[0], 3, 1e-12);
    EXPECT_NEAR(pen.dashPattern()[1], 2, 1e-12);
  }
}

// The drawing is 118 units high and 100 wide. At 54 / 118 it becomes about 45.76 wide, which
// leaves 0.24 of the 46 points, or 0.12 on each side.
TEST(PaperMacArtTest, TheDrawingFitsItsCanvasByHeightWithLittleSpareAtTheSides) {
  const auto place = PaperMacArt::placement(PaperMacArt::frameSize());
  EXPECT_DOUBLE_EQ(place.scale, 54.0 / 118);
  EXPECT_NEAR(place.offset.x(), 0.12, 0.005);
  EXPECT_DOUBLE_EQ(place.offset.y(), 0);
  // Twice the offset plus the scaled width must fill the frame exactly, which pins the drawing to
  // the centre more tightly than the rounded 0.12 does.
  EXPECT_NEAR(place.offset.x() * 2 + 100 * place.scale, 46, kExact);
}

}  // namespace
}  // namespace orva
