#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QSizeF>
#include <functional>
#include <string>
#include <vector>

#include "panel/kit/mac_menu_palette.h"
#include "platform/appearance/color_scheme.h"

namespace orva::test {

// One way of rendering the kit: a palette and a device pixel ratio.
struct Sheet {
  ColorScheme scheme;
  int devicePixelRatio;

  const MacMenuPalette& palette() const { return MacMenuPalette::forScheme(scheme); }
  std::string name() const;
};

std::vector<Sheet> sheetsAt(std::vector<int> devicePixelRatios);
// For parameterised test names: "dark_x2".
std::string sheetName(const Sheet& sheet);

// A piece painted alone on the sheet's background, in logical pixels (points), with the pixel
// readings the tests make of it.
class KitCanvas {
 public:
  using Paint = std::function<void(QPainter& painter, const QRectF& canvas)>;

  KitCanvas(const Sheet& sheet, const QSizeF& size, const Paint& paint);

  const QImage& image() const { return image_; }
  int devicePixelRatio() const { return sheet_.devicePixelRatio; }
  QColor background() const { return sheet_.palette().bg.color(); }

  // The device pixel that holds a logical point.
  QColor at(const QPointF& point) const;
  // Bilinear between pixel centres, at a point in device pixels.
  QColor sampleDevice(const QPointF& device) const;

  // How far `point` (logical) lies between `outside` (0) and `inside` (1) in colour.
  double coverageAt(const QPointF& point, const QColor& outside, const QColor& inside) const;

  // Where the edge between `inside` and what lies outside crosses the line through `onEdge`
  // along `outward` (a unit vector, logical): its distance from `onEdge` in device pixels,
  // positive outwards. Reads `window` device pixels either side; the outside colour is taken
  // at the outer end of that window.
  double edgeOffset(const QPointF& onEdge, const QPointF& outward, const QColor& inside,
                    double window = 2.5) const;

  // Writes the render as a PNG into the build's renders folder; its path.
  std::string save(const std::string& name) const;

 private:
  Sheet sheet_;
  QImage image_;
};

// The colour `above` leaves when painted over the opaque `below`, as the paint engine blends it.
QColor over(const QColor& below, const QColor& above);
int channelDistance(const QColor& a, const QColor& b);
// The largest channel difference between `pixel` and the nearest blend of `from` and `to`.
double offBlend(const QColor& pixel, const QColor& from, const QColor& to);
double coverage(const QColor& pixel, const QColor& outside, const QColor& inside);
double luminance(const QColor& color);

// A point on a cubic Bézier curve.
QPointF cubicPoint(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t);
// Turns `point` by `degrees` about `centre`, clockwise on screen for positive angles.
QPointF turned(const QPointF& point, const QPointF& centre, double degrees);

}  // namespace orva::test
