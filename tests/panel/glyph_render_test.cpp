// Cut glyphs and pen marks rendered offscreen and read back.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit_canvas.h"
#include "panel/kit/cut_glyph.h"
#include "panel/kit/cut_glyph_view.h"
#include "panel/kit/pen_check.h"
#include "panel/kit/warning_badge.h"

namespace orva::test {
namespace {

constexpr double kMargin = 4;

QRectF pieceFrame(double size) { return {kMargin, kMargin, size, size}; }
QSizeF canvasFor(double size) { return {size + 2 * kMargin, size + 2 * kMargin}; }

// A point of a 16-unit (pen) or 24-unit (glyph) view box, in a frame of `size`.
QPointF inFrame(const QRectF& frame, double viewBox, QPointF unit) {
  return frame.topLeft() + unit * (frame.width() / viewBox);
}

struct GlyphCase {
  const char* name;
  const CutGlyph& (*glyph)();
  std::vector<QPointF> cut;    // where the background must show through
  std::vector<QPointF> solid;  // where the glyph is filled
};

QPointF meridian(double side, double t) {
  return cubicPoint({12, 2.8}, {12 + side, 5.8}, {12 + side, 18.2}, {12, 21.2}, t);
}

const std::vector<GlyphCase>& glyphCases() {
  static const std::vector<GlyphCase> cases{
      {"globe",
       &CutGlyph::globe,
       {{6, 12},
        {18, 12},
        meridian(3, 0.25),
        meridian(3, 0.75),
        meridian(-3, 0.25),
        meridian(-3, 0.75)},
       {{12, 8}, {12, 16}, {6, 8}, {18, 16}, {7, 15}}},
      {"phone", &CutGlyph::phone, {{12, 12}, {10, 8}, {14, 16}}, {{12, 4}, {12, 20}, {7.8, 12}}},
      {"minus", &CutGlyph::minus, {{12, 12}, {9, 12}, {15, 12}}, {{12, 6}, {12, 18}, {5.5, 12}}},
  };
  return cases;
}

class CutGlyphRenderTest : public testing::TestWithParam<Sheet> {};

TEST_P(CutGlyphRenderTest, TheBackgroundShowsThroughTheCuts) {
  const Sheet sheet = GetParam();
  const QColor ink = sheet.palette().text.color();
  const QRectF frame = pieceFrame(24);
  for (const auto& item : glyphCases()) {
    SCOPED_TRACE(item.name);
    const KitCanvas canvas(sheet, canvasFor(24), [&](QPainter& painter, const QRectF& rect) {
      CutGlyphView(item.glyph(), 24, &MacMenuPalette::text).paint(painter, rect, sheet.palette());
    });
    canvas.save(std::string("glyph-") + item.name);

    for (const QPointF unit : item.cut) {
      SCOPED_TRACE(testing::Message() << "cut at (" << unit.x() << ", " << unit.y() << ")");
      const QPointF point = inFrame(frame, 24, unit);
      // A cut 1.5 points wide leaves whole background pixels from two device pixels a point.
      if (sheet.devicePixelRatio >= 2) {
        EXPECT_EQ(canvas.at(point), canvas.background());
      } else {
        EXPECT_LT(canvas.coverageAt(point, canvas.background(), ink), 0.5);
      }
    }
    for (const QPointF unit : item.solid) {
      SCOPED_TRACE(testing::Message() << "solid at (" << unit.x() << ", " << unit.y() << ")");
      EXPECT_EQ(canvas.at(inFrame(frame, 24, unit)), ink);
    }
  }
}

TEST_P(CutGlyphRenderTest, TheGlobesEquatorCutsThroughTheDiscsEdge) {
  const Sheet sheet = GetParam();
  const QColor ink = sheet.palette().text.color();
  const QRectF frame = pieceFrame(24);
  const KitCanvas canvas(sheet, canvasFor(24), [&](QPainter& painter, const QRectF& rect) {
    CutGlyphView(CutGlyph::globe(), 24, &MacMenuPalette::text)
        .paint(painter, rect, sheet.palette());
  });
  // Along the equator, from left of the disc to well inside it, and the same on the right.
  for (const double side : {-1.0, 1.0}) {
    for (double x = 0; x <= 4; x += 0.1) {
      const QPointF point = inFrame(frame, 24, {12 + side * (12 - x), 12});
      if (sheet.devicePixelRatio >= 4) {
        // Device rows that lie within a quarter point of the equator are cut clean through.
        const double row = std::floor(point.y() * sheet.devicePixelRatio);
        ASSERT_LE(std::abs((row + 0.5) / sheet.devicePixelRatio - point.y()), 0.25);
        EXPECT_EQ(canvas.at(point), canvas.background()) << "x " << x;
      } else {
        EXPECT_LT(canvas.coverageAt(point, canvas.background(), ink), 0.5) << "x " << x;
      }
    }
  }
  // Just off the equator, the disc's edge is there.
  EXPECT_GT(canvas.coverageAt(inFrame(frame, 24, {3.2, 9.5}), canvas.background(), ink), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Sheets, CutGlyphRenderTest, testing::ValuesIn(sheetsAt({1, 2, 4, 5})),
                         [](const auto& info) { return sheetName(info.param); });

// The thickness of a stroke across `onStroke`, along `across` (a unit vector), in device
// pixels: the coverage between the colours summed over a line through the stroke, reaching
// `reach` points either side.
double strokeThickness(const KitCanvas& canvas, QPointF onStroke, QPointF across,
                       const QColor& outside, const QColor& inside, double reachPoints) {
  const double reach = reachPoints * canvas.devicePixelRatio();
  const QPointF centre = onStroke * canvas.devicePixelRatio();
  constexpr double kStep = 0.05;
  double thickness = 0;
  for (double along = -reach; along < reach; along += kStep) {
    const double c =
        coverage(canvas.sampleDevice(centre + across * (along + kStep / 2)), outside, inside);
    thickness += std::clamp(c, 0.0, 1.0) * kStep;
  }
  return thickness;
}

class PenMarkRenderTest : public testing::TestWithParam<Sheet> {};

TEST_P(PenMarkRenderTest, TheCheckIsAGreenPenOfItsWidth) {
  const Sheet sheet = GetParam();
  const QColor green = sheet.palette().green.color();
  for (const double size : {14.0, 16.0}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const PenCheck check(size);
    const KitCanvas canvas(sheet, canvasFor(size), [&](QPainter& painter, const QRectF& rect) {
      check.paint(painter, rect, sheet.palette());
    });
    canvas.save("pen-check-" + std::to_string(static_cast<int>(size)));

    // Across the middle of the long leg, (6.2, 12.4) to (13.6, 3.4).
    const QRectF frame = pieceFrame(size);
    const QPointF from = inFrame(frame, 16, {6.2, 12.4});
    const QPointF to = inFrame(frame, 16, {13.6, 3.4});
    const QPointF leg = to - from;
    const double length = std::hypot(leg.x(), leg.y());
    const QPointF across(-leg.y() / length, leg.x() / length);
    const QPointF middle = (from + to) / 2;
    EXPECT_NEAR(strokeThickness(canvas, middle, across, canvas.background(), green, 3),
                check.lineWidth() * sheet.devicePixelRatio, 1.0);
    if (sheet.devicePixelRatio >= 2) {
      EXPECT_EQ(canvas.at(middle), green);
    }

    // Nothing but green on the background.
    for (int y = 0; y < canvas.image().height(); ++y) {
      for (int x = 0; x < canvas.image().width(); ++x) {
        ASSERT_LE(offBlend(canvas.image().pixelColor(x, y), canvas.background(), green), 2)
            << "at " << x << ", " << y;
      }
    }
  }
}

TEST_P(PenMarkRenderTest, TheWarningIsAnOrangeTriangleWithAMarkAndADot) {
  const Sheet sheet = GetParam();
  const auto& palette = sheet.palette();
  const QColor orange = palette.orange.color();
  const QColor mark = palette.onOrange.color();
  for (const double size : {14.0, 16.0}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const WarningBadge badge(size);
    const KitCanvas canvas(sheet, canvasFor(size), [&](QPainter& painter, const QRectF& rect) {
      badge.paint(painter, rect, palette);
    });
    canvas.save("warning-badge-" + std::to_string(static_cast<int>(size)));
    const QRectF frame = pieceFrame(size);
    const auto at = [&](QPointF unit) { return inFrame(frame, 16, unit); };

    EXPECT_EQ(canvas.at(at({5, 12.5})), orange);
    EXPECT_EQ(canvas.at(at({11.5, 12.5})), orange);
    EXPECT_EQ(canvas.at(at({8.2, 3.5})), orange) << "above the mark";
    EXPECT_EQ(canvas.at(at({1, 2})), canvas.background()) << "outside the triangle";

    // Within the triangle, which is some 5 points wide there.
    EXPECT_NEAR(strokeThickness(canvas, at({8.1, 7.5}), {1, 0}, orange, mark, 2),
                badge.markWidth() * sheet.devicePixelRatio, 1.0);
    if (sheet.devicePixelRatio >= 2) {
      EXPECT_EQ(canvas.at(at({8.1, 7.5})), mark) << "the bar";
      EXPECT_GT(canvas.coverageAt(at({8.1, 11.65}), orange, mark), 0.5) << "the dot";
    }
    if (sheet.devicePixelRatio >= 5) {
      EXPECT_EQ(canvas.at(at({8.1, 11.65})), mark) << "the dot";
      // The dot stands apart from the bar.
      EXPECT_LT(canvas.coverageAt(at({8.1, 10.5}), orange, mark), 0.5) << "between bar and dot";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, PenMarkRenderTest, testing::ValuesIn(sheetsAt({1, 2, 5})),
                         [](const auto& info) { return sheetName(info.param); });

}  // namespace
}  // namespace orva::test
