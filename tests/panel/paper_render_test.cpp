// Paper cards, perforations and tickets rendered offscreen and read back.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit_canvas.h"
#include "panel/kit/paper_card.h"
#include "panel/kit/paper_shape.h"
#include "panel/kit/ticket.h"
#include "panel/kit/top_cut_line.h"

namespace orva::test {
namespace {

constexpr double kMargin = 6;

struct CardCase {
  const char* name;
  PaperCut cut;
  PaletteRole paper;
};

const CardCase kCards[] = {
    {"one-card", PaperCut::one, &MacMenuPalette::card},
    {"one-warn", PaperCut::one, &MacMenuPalette::paperWarn},
    {"two-card", PaperCut::two, &MacMenuPalette::card},
    {"two-warn", PaperCut::two, &MacMenuPalette::paperWarn},
    {"three-card", PaperCut::three, &MacMenuPalette::card},
    {"three-warn", PaperCut::three, &MacMenuPalette::paperWarn},
};

// Whether the paper's own edge is what shows at `point`: the shadow box, painted in the same
// paper, must not reach over it (it does along the bottom).
bool edgeShows(const QRectF& content, const QPointF& point, double devicePixelRatio) {
  const double clearance = 1.5 / devicePixelRatio;
  return !PaperCard::shadowBox(content)
              .adjusted(-clearance, -clearance, clearance, clearance)
              .contains(point);
}

class PaperCardRenderTest : public testing::TestWithParam<Sheet> {};

TEST_P(PaperCardRenderTest, ThePaperIsCutToItsCornersAndCastsItsShadowDown) {
  const Sheet sheet = GetParam();
  const QRectF content(kMargin, kMargin, 160, 60);
  for (const auto& item : kCards) {
    SCOPED_TRACE(item.name);
    const QColor paper = (sheet.palette().*item.paper).color();
    const KitCanvas canvas(
        sheet, {content.width() + 2 * kMargin, content.height() + 2 * kMargin},
        [&](QPainter& painter, const QRectF&) {
          PaperCard(item.cut, item.paper).paintBehind(painter, content, sheet.palette());
        });
    canvas.save(std::string("paper-card-") + item.name);

    EXPECT_EQ(canvas.at(content.center()), paper);

    // Every edge, near both its corners and in its middle, where the paper's own edge shows:
    // within half a device pixel of where it is cut.
    const auto corners = PaperShape::of(item.cut).cornersIn(content);
    int measured = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const QPointF from = corners[i];
      const QPointF to = corners[(i + 1) % corners.size()];
      const QPointF along = to - from;
      const double length = std::hypot(along.x(), along.y());
      const QPointF direction = along / length;
      // Clockwise on screen, so outwards is to the left of the way round.
      const QPointF outward(direction.y(), -direction.x());
      const double nearCorner = std::max(3.0, 4.0 / sheet.devicePixelRatio);
      for (const double distance : {nearCorner, length / 2, length - nearCorner}) {
        const QPointF onEdge = from + direction * distance;
        if (!edgeShows(content, onEdge, sheet.devicePixelRatio)) continue;
        ++measured;
        EXPECT_NEAR(canvas.edgeOffset(onEdge, outward, paper), 0, 0.5)
            << "edge " << i << " at " << distance << " of " << length;
      }
    }
    EXPECT_GE(measured, 4) << "the cut shows on the top and the sides";

    // The shadow lies along the bottom edge, and none goes above the top.
    const QColor below = canvas.at({content.center().x(), content.bottom() + 0.75});
    EXPECT_LT(luminance(below), luminance(canvas.background()) - 1);
    for (double x = content.left() - 2; x <= content.right() + 2; x += 0.5) {
      ASSERT_LE(channelDistance(canvas.at({x, content.top() - 1}), canvas.background()), 1)
          << "above the top at " << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, PaperCardRenderTest, testing::ValuesIn(sheetsAt({1, 2, 5})),
                         [](const auto& info) { return sheetName(info.param); });

// The lengths of the runs of `on` and of anything else along a row of device pixels, starting
// with the first `on` pixel; whether a pixel counts as `on` is up to `isOn`.
struct Runs {
  std::vector<int> on;
  std::vector<int> off;
};

Runs runsAlong(const KitCanvas& canvas, int row, int fromX, int toX,
               const std::function<bool(const QColor&)>& isOn) {
  Runs runs;
  bool inOn = false;
  int length = 0;
  bool started = false;
  for (int x = fromX; x < toX; ++x) {
    const bool on = isOn(canvas.image().pixelColor(x, row));
    if (!started) {
      if (!on) continue;
      started = true;
      inOn = true;
      length = 0;
    }
    if (on != inOn) {
      (inOn ? runs.on : runs.off).push_back(length);
      inOn = on;
      length = 0;
    }
    ++length;
  }
  return runs;  // the last run, cut short by the end, is left out
}

class DashRenderTest : public testing::TestWithParam<Sheet> {};

TEST_P(DashRenderTest, ThePerforationIsThreeOnTwoOffAlongTheTop) {
  const Sheet sheet = GetParam();
  const int ratio = sheet.devicePixelRatio;
  const QRectF section(kMargin, kMargin, 52, 10);
  const KitCanvas canvas(sheet, {64, 22}, [&](QPainter& painter, const QRectF&) {
    TopCutLine(true).paint(painter, section, sheet.palette());
  });
  canvas.save("top-cut-line");
  const QColor dash = over(canvas.background(), sheet.palette().sep.color());

  for (int row = static_cast<int>(section.top()) * ratio;
       row < static_cast<int>(section.top() + 1) * ratio; ++row) {
    // Every pixel of the line is either a whole dash or the background.
    for (int x = 0; x < canvas.image().width(); ++x) {
      const QColor pixel = canvas.image().pixelColor(x, row);
      ASSERT_TRUE(pixel == dash || pixel == canvas.background()) << x << ", " << row;
    }
    const Runs runs = runsAlong(canvas, row, static_cast<int>(section.left()) * ratio,
                                static_cast<int>(section.right()) * ratio,
                                [&](const QColor& pixel) { return pixel == dash; });
    EXPECT_EQ(canvas.image().pixelColor(static_cast<int>(section.left()) * ratio, row), dash)
        << "the first dash starts at the leading edge";
    ASSERT_GE(runs.on.size(), 9u);
    EXPECT_THAT(runs.on, testing::Each(3 * ratio));
    EXPECT_THAT(runs.off, testing::Each(2 * ratio));
  }
  // One point high, nothing above or below it.
  for (const double y : {section.top() - 0.5, section.top() + 1.5}) {
    for (double x = 0; x < 64; x += 1) EXPECT_EQ(canvas.at({x, y}), canvas.background());
  }

  const KitCanvas hidden(sheet, {64, 22}, [&](QPainter& painter, const QRectF&) {
    TopCutLine(false).paint(painter, section, sheet.palette());
  });
  EXPECT_EQ(hidden.image(), KitCanvas(sheet, {64, 22}, [](QPainter&, const QRectF&) {}).image());
}

TEST_P(DashRenderTest, TheTicketsDashedEdgeRunsInsideItsCard) {
  const Sheet sheet = GetParam();
  const auto& palette = sheet.palette();
  const QRectF ticket(kMargin, kMargin, 80, 24);
  const KitCanvas canvas(sheet, {92, 36}, [&](QPainter& painter, const QRectF&) {
    Ticket::paintBehind(painter, ticket, palette);
    Ticket::paintOver(painter, ticket, palette);
  });
  canvas.save("ticket");
  const QColor card = palette.ticket.color();
  const QColor dash = over(card, palette.sep.color());

  // The corners are rounded off.
  EXPECT_LT(canvas.coverageAt(ticket.topLeft() + QPointF(0.2, 0.2), canvas.background(), card),
            0.1);
  EXPECT_EQ(canvas.at(ticket.center()), card);
  if (sheet.devicePixelRatio != 5) return;  // whole device pixels: 18 on, 12 off, 6 high

  // Along the straight part of the top edge, on the pen's middle row, 0.6 inside the card.
  const int middleRow = static_cast<int>(std::lround((ticket.top() + 0.6) * 5 - 0.5));
  const int fromX = static_cast<int>((ticket.left() + Ticket::kCornerRadius) * 5);
  const int toX = static_cast<int>((ticket.right() - Ticket::kCornerRadius) * 5);
  const auto isDash = [&](const QColor& pixel) { return coverage(pixel, card, dash) > 0.5; };
  const Runs runs = runsAlong(canvas, middleRow, fromX, toX, isDash);
  ASSERT_GE(runs.on.size(), 6u);
  // The first run may start anywhere in a dash.
  const std::vector<int> whole(runs.on.begin() + 1, runs.on.end());
  EXPECT_THAT(whole, testing::Each(18));
  EXPECT_THAT(runs.off, testing::Each(12));

  // Across the edge: background above the card, then six rows of pen inside it, then card.
  const int top = static_cast<int>(ticket.top() * 5);
  for (int x = fromX; x < toX; ++x) {
    SCOPED_TRACE(testing::Message() << "column " << x);
    const bool dashed = isDash(canvas.image().pixelColor(x, middleRow));
    EXPECT_EQ(canvas.image().pixelColor(x, top - 1), canvas.background());
    for (int row = top; row < top + 6; ++row) {
      EXPECT_EQ(isDash(canvas.image().pixelColor(x, row)), dashed) << "row " << row;
    }
    EXPECT_EQ(canvas.image().pixelColor(x, top + 6), card);
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, DashRenderTest, testing::ValuesIn(sheetsAt({1, 2, 5})),
                         [](const auto& info) { return sheetName(info.param); });

}  // namespace
}  // namespace orva::test
