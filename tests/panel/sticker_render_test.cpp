// The tilted paper pieces, the sticker and the computer cut-out rendered offscreen and read back.
#include <gmock/gmock.h>

#include <QPainterPath>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kit_canvas.h"
#include "panel/kit/number_tile.h"
#include "panel/kit/outside_sticker.h"
#include "panel/kit/paper_mac_art.h"
#include "panel/kit/paper_phone_tile.h"
#include "panel/kit/paper_point.h"

namespace orva::test {
namespace {

constexpr double kMargin = 6;

double degrees(double radians) { return radians * 180 / std::numbers::pi; }

// A piece's frame at the canvas' margin, and the way from the frame's own (unturned)
// coordinates to the canvas.
struct TurnedFrame {
  QRectF frame;
  double angle;

  QPointF map(QPointF local) const {
    return turned(frame.topLeft() + local, frame.center(), angle);
  }
  QPointF mapDirection(QPointF direction) const { return turned(direction, {0, 0}, angle); }
};

// How far the rendered edge from `from` to `to` (frame coordinates, the piece going round
// clockwise) is turned from where it should be, in degrees, and its largest distance from there
// in device pixels.
struct EdgeReading {
  double turnError;
  double largestOffset;
};

EdgeReading readEdge(const KitCanvas& canvas, const TurnedFrame& piece, QPointF from, QPointF to,
                     const QColor& inside) {
  const QPointF along = to - from;
  const double length = std::hypot(along.x(), along.y());
  const QPointF direction = piece.mapDirection(along / length);
  const QPointF outward(direction.y(), -direction.x());
  std::vector<double> positions;
  std::vector<double> offsets;
  for (double t = 0.15; t <= 0.851; t += 0.1) {
    positions.push_back(t * length * canvas.devicePixelRatio());
    offsets.push_back(canvas.edgeOffset(piece.map(from + along * t), outward, inside));
  }
  const double n = static_cast<double>(positions.size());
  double meanP = 0, meanO = 0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    meanP += positions[i] / n;
    meanO += offsets[i] / n;
  }
  double covariance = 0, variance = 0, largest = 0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    covariance += (positions[i] - meanP) * (offsets[i] - meanO);
    variance += (positions[i] - meanP) * (positions[i] - meanP);
    largest = std::max(largest, std::abs(offsets[i]));
  }
  return {degrees(std::atan(covariance / variance)), largest};
}

// The angle, on screen, of a tile's top edge before it is turned.
double ownTilt(PaperPoint left, PaperPoint right, QSizeF size) {
  const QRectF frame(QPointF(0, 0), size);
  const QPointF edge = right.in(frame)-left.in(frame);
  return degrees(std::atan2(edge.y(), edge.x()));
}

class NumberTileRenderTest : public testing::TestWithParam<Sheet> {};

TEST_P(NumberTileRenderTest, EachStepHasItsLookTiltAndCentredDigit) {
  const Sheet sheet = GetParam();
  const auto& palette = sheet.palette();
  const QSizeF size = NumberTile::frameSize();
  const PaperPoint topLeft{0.05, 0, 0.09, 0}, topRight{0.97, 0, 0, 0};
  const QRectF local(QPointF(0, 0), size);
  const struct {
    int number;
    double tilt;
  } cases[] = {{1, -5}, {2, 4}, {3, -3}, {4, -5}, {5, 4}};
  for (const auto& item : cases) {
    SCOPED_TRACE(testing::Message() << "tile " << item.number);
    const auto look = NumberTile::lookFor(item.number);
    const QColor paper = (palette.*look.paper).color();
    const QColor ink = (palette.*look.ink).color();
    const KitCanvas canvas(sheet, size + QSizeF(2 * kMargin, 2 * kMargin),
                           [&](QPainter& painter, const QRectF& rect) {
                             NumberTile(item.number).paint(painter, rect, palette);
                           });
    canvas.save("number-tile-" + std::to_string(item.number));
    const TurnedFrame tile{{QPointF(kMargin, kMargin), size}, item.tilt};

    // Paper where the digit is not, ink in the digit.
    EXPECT_EQ(canvas.at(tile.map({3, 15})), paper);
    EXPECT_EQ(canvas.at(tile.map({17, 4.5})), paper);
    int inkPixels = 0;
    for (int y = 0; y < canvas.image().height(); ++y) {
      for (int x = 0; x < canvas.image().width(); ++x) {
        if (canvas.image().pixelColor(x, y) == ink) ++inkPixels;
      }
    }
    if (sheet.devicePixelRatio >= 2) {
      EXPECT_GT(inkPixels, 4 * sheet.devicePixelRatio);
    }

    // The top edge lies where the tile's own slant turned by the look's angle puts it.
    const EdgeReading top = readEdge(canvas, tile, topLeft.in(local), topRight.in(local), paper);
    EXPECT_NEAR(top.turnError, 0, 0.5)
        << "tilt " << item.tilt - top.turnError << " against "
        << ownTilt(topLeft, topRight, size) + item.tilt << " expected";
    EXPECT_LT(top.largestOffset, 0.75);

    // The digit's ink, read in the tile's own axes well inside its edges: its middle (the
    // middle of its caps, for digits without descenders) on the tile's centre.
    constexpr double kStep = 0.05;
    double inkTop = -1, inkBottom = -1;
    for (double y = 3; y < size.height() - 3; y += kStep) {
      double width = 0;
      for (double x = 3; x < size.width() - 3; x += kStep) {
        const QColor pixel = canvas.sampleDevice(tile.map({x, y}) * sheet.devicePixelRatio);
        width += std::clamp(coverage(pixel, paper, ink), 0.0, 1.0) * kStep;
      }
      if (width > 0.3) {
        if (inkTop < 0) inkTop = y;
        inkBottom = y;
      }
    }
    ASSERT_GT(inkTop, 0);
    EXPECT_NEAR((inkTop + inkBottom) / 2, size.height() / 2, 0.5)
        << "ink from " << inkTop << " to " << inkBottom;
    // As tall as the digit's outline, give or take the blur of the pixels.
    QPainterPath outline;
    outline.addText(0, 0, NumberTile::digitFont(), QString::number(item.number));
    const double spread = (inkBottom - inkTop) - outline.boundingRect().height();
    EXPECT_GT(spread, -0.3);
    EXPECT_LT(spread, 0.6 + 1.2 / sheet.devicePixelRatio);
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, NumberTileRenderTest, testing::ValuesIn(sheetsAt({1, 2, 5})),
                         [](const auto& info) { return sheetName(info.param); });

class PaperPhoneTileRenderTest : public testing::TestWithParam<Sheet> {};

TEST_P(PaperPhoneTileRenderTest, APhoneOnATileTurnedBackThreeDegrees) {
  const Sheet sheet = GetParam();
  const auto& palette = sheet.palette();
  const QSizeF size = PaperPhoneTile::frameSize();
  ASSERT_EQ(size, QSizeF(36, 36));
  const KitCanvas canvas(sheet, size + QSizeF(2 * kMargin, 2 * kMargin),
                         [&](QPainter& painter, const QRectF& rect) {
                           PaperPhoneTile::paint(painter, rect, palette);
                         });
  canvas.save("paper-phone-tile");
  const TurnedFrame tile{{QPointF(kMargin, kMargin), size}, -3};
  const QColor paper = palette.primaryBg.color();
  const QColor glyph = palette.primaryFg.color();

  // All four edges where a 36-point tile turned by -3 degrees has them.
  const QRectF local(QPointF(0, 0), size);
  const std::vector<QPointF> corners{
      PaperPoint{0.04, 0, 0.06, 0}.in(local), PaperPoint{0.98, 0, 0, 0}.in(local),
      PaperPoint{1, 0, 0.95, 0}.in(local), PaperPoint{0, 0, 1, 0}.in(local)};
  for (std::size_t i = 0; i < corners.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "edge " << i);
    const EdgeReading edge =
        readEdge(canvas, tile, corners[i], corners[(i + 1) % corners.size()], paper);
    EXPECT_NEAR(edge.turnError, 0, 0.5);
    EXPECT_LT(edge.largestOffset, 0.75);
  }

  // The phone, 22 points in the middle: its body in the tile's ink, its screen the tile.
  const auto inGlyph = [](QPointF unit) { return QPointF(7, 7) + unit * (22.0 / 24); };
  EXPECT_EQ(canvas.at(tile.map(inGlyph({12, 12}))), paper) << "screen";
  for (const QPointF body : {QPointF(12, 4), QPointF(12, 20)}) {
    if (sheet.devicePixelRatio >= 2) {
      EXPECT_EQ(canvas.at(tile.map(inGlyph(body))), glyph);
    } else {
      EXPECT_GT(canvas.coverageAt(tile.map(inGlyph(body)), paper, glyph), 0.9);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, PaperPhoneTileRenderTest, testing::ValuesIn(sheetsAt({1, 2, 5})),
                         [](const auto& info) { return sheetName(info.param); });

class OutsideStickerRenderTest : public testing::TestWithParam<Sheet> {};

TEST_P(OutsideStickerRenderTest, AGlobeStickerTurnedNineDegreesWithItsShadowStraightBelow) {
  const Sheet sheet = GetParam();
  const auto& palette = sheet.palette();
  const QSizeF size = OutsideSticker::frameSize();
  ASSERT_EQ(size, QSizeF(30, 30));
  const KitCanvas canvas(sheet, size + QSizeF(2 * kMargin, 2 * kMargin),
                         [&](QPainter& painter, const QRectF& rect) {
                           OutsideSticker::paint(painter, rect, palette);
                         });
  canvas.save("outside-sticker");
  const TurnedFrame sticker{{QPointF(kMargin, kMargin), size}, 9};
  const QColor disc = palette.badgeBg.color();
  const QColor globe = palette.badgeFg.color();
  const auto inGlobe = [](QPointF unit) { return QPointF(5.5, 5.5) + unit * (19.0 / 24); };

  EXPECT_EQ(canvas.at(sticker.map({15, 3})), disc);
  EXPECT_EQ(canvas.at(sticker.map({3, 15})), disc);
  if (sheet.devicePixelRatio >= 2) {
    EXPECT_EQ(canvas.at(sticker.map(inGlobe({12, 8}))), globe);
    // The equator runs at nine degrees: cut where the turn puts it...
    for (const QPointF onEquator : {QPointF(4, 12), QPointF(20, 12)}) {
      EXPECT_LT(canvas.coverageAt(sticker.map(inGlobe(onEquator)), disc, globe), 0.5);
    }
  }
  if (sheet.devicePixelRatio >= 5) {
    // ...and solid where no turn, or a turn the other way, would have put it.
    for (const double wrong : {0.0, -9.0}) {
      const TurnedFrame other{sticker.frame, wrong};
      EXPECT_GT(canvas.coverageAt(other.map(inGlobe({4, 12})), disc, globe), 0.5) << wrong;
    }
  }

  // The shadow falls straight down from the round sticker: below it, centred under it; none
  // above it.
  const QRectF frame = sticker.frame;
  EXPECT_LT(luminance(canvas.at({frame.center().x(), frame.bottom() + 0.5})),
            luminance(canvas.background()) - 1);
  double darkness = 0, moment = 0;
  for (double x = frame.left(); x <= frame.right(); x += 0.05) {
    const double d =
        luminance(canvas.background()) -
        luminance(canvas.sampleDevice(QPointF(x, frame.bottom() + 1) * sheet.devicePixelRatio));
    darkness += d;
    moment += d * x;
  }
  ASSERT_GT(darkness, 0);
  EXPECT_NEAR(moment / darkness, frame.center().x(), 0.1);
  EXPECT_LE(
      channelDistance(canvas.at({frame.center().x(), frame.top() - 1.5}), canvas.background()), 1);
}

INSTANTIATE_TEST_SUITE_P(Sheets, OutsideStickerRenderTest, testing::ValuesIn(sheetsAt({1, 2, 5})),
                         [](const auto& info) { return sheetName(info.param); });

// The cut-out's own colours.
const QColor kCase(241, 232, 211);
const QColor kFoot(185, 172, 142);
const QColor kSurround(214, 203, 177);
const QColor kScreenOn(31, 61, 45);
const QColor kScreenOff(42, 41, 39);
const QColor kPhosphor(155, 242, 190);
const QColor kSlot(58, 53, 46);
const QColor kLightOn(87, 184, 112);
const QColor kLightOff(156, 148, 130);

struct ArtSpot {
  const char* name;
  QPointF drawing;  // in the drawing's 100 by 118 coordinates
  QColor on;        // its colour when the host is on
  QColor off;       // and off
  int exactFrom;    // the device pixel ratio from which the spot is whole pixels of its colour
  QColor around;    // what lies around it, when it is smaller than that
};

QColor faintPhosphor() {
  QColor faint = kPhosphor;
  faint.setAlphaF(0.45f);
  return over(kScreenOn, faint);
}

class PaperMacArtRenderTest : public testing::TestWithParam<Sheet> {};

TEST_P(PaperMacArtRenderTest, TheComputerLightsItsScreenOnlyWhenOn) {
  const Sheet sheet = GetParam();
  const auto& palette = sheet.palette();
  const QSizeF size = PaperMacArt::frameSize();
  ASSERT_EQ(size, QSizeF(46, 54));
  const auto place = PaperMacArt::placement(size);
  const TurnedFrame art{{QPointF(kMargin, kMargin), size}, -3};
  const auto at = [&](QPointF drawing) { return art.map(place.offset + drawing * place.scale); };

  const std::vector<ArtSpot> spots{
      {"case", {40, 68}, kCase, kCase, 1, {}},
      {"foot", {50, 110}, kFoot, kFoot, 1, {}},
      {"screen surround", {50, 12.5}, kSurround, kSurround, 1, {}},
      {"plate", {22.6, 76.5}, kSurround, kSurround, 1, {}},
      {"screen", {70, 25}, kScreenOn, kScreenOff, 1, {}},
      {"screen below the lines", {50, 54}, kScreenOn, kScreenOff, 2, kSurround},
      {"slot", {66, 76.6}, kSlot, kSlot, 2, kCase},
      {"power light", {81.5, 91}, kLightOn, kLightOff, 2, kCase},
      {"cursor", {37.3, 26.3}, kPhosphor, kScreenOff, 2, kScreenOn},
      {"prompt", {32, 26.4}, kPhosphor, kScreenOff, 5, kScreenOn},
      {"text line", {40, 43}, faintPhosphor(), kScreenOff, 5, kScreenOn},
  };
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    const KitCanvas canvas(sheet, size + QSizeF(2 * kMargin, 2 * kMargin),
                           [&](QPainter& painter, const QRectF& rect) {
                             PaperMacArt(on).paint(painter, rect, palette);
                           });
    canvas.save(on ? "paper-mac-on" : "paper-mac-off");
    for (const auto& spot : spots) {
      SCOPED_TRACE(spot.name);
      const QColor expected = on ? spot.on : spot.off;
      const QColor pixel = canvas.at(at(spot.drawing));
      if (sheet.devicePixelRatio >= spot.exactFrom) {
        EXPECT_LE(channelDistance(pixel, expected), 1);
      } else if (expected != spot.around && (on || spot.on == spot.off)) {
        // Smaller than a pixel or two: its colour still wins over what lies around it.
        EXPECT_GT(coverage(pixel, spot.around, expected), 0.4);
      } else if (!on) {
        EXPECT_LE(channelDistance(pixel, expected), 1) << "nothing lit on a dark screen";
      }
    }

    // Its shadow lies under the foot, and nothing is drawn beyond the turned 46 by 54 frame
    // and the shadow's fall.
    EXPECT_LT(luminance(canvas.at(at({50, 116.8}))), luminance(canvas.background()) - 1);
    const QRectF reach = art.frame.adjusted(-2, -2, 2, 4);
    for (int y = 0; y < canvas.image().height(); ++y) {
      for (int x = 0; x < canvas.image().width(); ++x) {
        const QPointF point = QPointF(x + 0.5, y + 0.5) / sheet.devicePixelRatio;
        if (reach.contains(point)) continue;
        ASSERT_EQ(canvas.image().pixelColor(x, y), canvas.background()) << x << ", " << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sheets, PaperMacArtRenderTest, testing::ValuesIn(sheetsAt({1, 2, 5})),
                         [](const auto& info) { return sheetName(info.param); });

}  // namespace
}  // namespace orva::test
