#include "panel/kit/cast_shadow.h"

#include <gmock/gmock.h>

#include <QPainterPath>
#include <cmath>

namespace orva {
namespace {

const QRectF kSquare(10, 20, 40, 40);

void fillSquare(QPainter& painter) { painter.fillRect(kSquare, Qt::black); }

// The shadow's alpha (0..1) at a logical point of the painter it is drawn for.
double alphaAt(const CastShadow::Image& shadow, const QRectF& bounds, QPointF point) {
  const double ratio = shadow.image.devicePixelRatio();
  const QPointF local = (point - bounds.topLeft() - shadow.origin) * ratio;
  const QRgb pixel = shadow.image.pixel(static_cast<int>(std::floor(local.x())),
                                        static_cast<int>(std::floor(local.y())));
  return qAlpha(pixel) / 255.0;
}

double normalCdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

TEST(CastShadowTest, BlursTheEdgeWithAGaussianOfTheRadiusAsStandardDeviation) {
  const CastShadow shadow(2, QPointF(0, 0));
  const QColor half(0, 0, 0, 128);
  for (const double ratio : {1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    const auto image = shadow.image(kSquare, ratio, half, "square-profile", fillSquare);
    // Across the left edge at mid-height, at pixel centres.
    for (const double x : {-3.0, -1.0, 0.0, 1.0, 3.0}) {
      const double centre = (std::floor(x * ratio) + 0.5) / ratio;
      EXPECT_NEAR(alphaAt(image, kSquare, {kSquare.left() + centre, kSquare.center().y()}),
                  half.alphaF() * normalCdf(centre / 2), 0.012)
          << "at " << centre;
    }
    EXPECT_NEAR(alphaAt(image, kSquare, kSquare.center()), half.alphaF(), 0.005);
  }
}

TEST(CastShadowTest, TheOffsetMovesTheShadowAndACrispOneKeepsItsEdge) {
  const CastShadow shadow(0, QPointF(0, 1.5));
  const auto image = shadow.image(kSquare, 2, Qt::black, "square-crisp", fillSquare);
  const double x = kSquare.center().x();
  EXPECT_EQ(alphaAt(image, kSquare, {x, kSquare.top() + 1.25}), 0);
  EXPECT_EQ(alphaAt(image, kSquare, {x, kSquare.top() + 1.75}), 1);
  EXPECT_EQ(alphaAt(image, kSquare, {x, kSquare.bottom() + 1.25}), 1);
  EXPECT_EQ(alphaAt(image, kSquare, {x, kSquare.bottom() + 1.75}), 0);
}

// Finished shadows are kept for the whole process: each run of a test names its piece afresh, or
// a repeated run would find the shadows of the run before it already made.
QString pieceOfThisRun(const QString& name) {
  static int runs = 0;
  return name + "-" + QString::number(++runs);
}

TEST(CastShadowTest, AFinishedShadowIsKeptForTheNextRepaint) {
  const CastShadow shadow(1, QPointF(0, 1));
  const QString kept = pieceOfThisRun("kept");
  int drawn = 0;
  const auto draw = [&](QPainter& painter) {
    ++drawn;
    fillSquare(painter);
  };
  const auto first = shadow.image(kSquare, 2, Qt::black, kept, draw);
  const auto again = shadow.image(kSquare.translated(5, 5), 2, Qt::black, kept, draw);
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(again.image.cacheKey(), first.image.cacheKey());

  // Another size, pixel ratio or colour is another shadow.
  shadow.image(kSquare.adjusted(0, 0, 1, 0), 2, Qt::black, kept, draw);
  const auto denser = shadow.image(kSquare, 3, Qt::black, kept, draw);
  shadow.image(kSquare, 2, QColor(70, 50, 25, 61), kept, draw);
  EXPECT_EQ(drawn, 4);
  EXPECT_EQ(denser.image.devicePixelRatio(), 3);
  EXPECT_NEAR(denser.image.width() / 3.0, first.image.width() / 2.0, 1);
}

}  // namespace
}  // namespace orva
