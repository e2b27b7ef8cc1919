/*
 * Renders a piece of the drawing kit into an off-screen image and measures the pixels, so that a
 * test can compare colours and edges with numbers. The constructor paints once, and the readings
 * work on that finished image. Points come in logical pixels and are multiplied by the device
 * pixel ratio, except in sampleDevice, which already takes device pixels. The free functions below
 * treat colours as points in red, green and blue space; edge and coverage readings rest on
 * projecting a pixel onto the line between two colours.
 */
#include "kit_canvas.h"

#include <QDir>
#include <QString>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <filesystem>

namespace orva::test {
namespace {

// Channels as doubles, because differences go below zero and blends fall between whole steps.
// Alpha is dropped.
struct Rgb {
  double r, g, b;
};

Rgb rgbOf(const QColor& color) {
  return {double(color.red()), double(color.green()), double(color.blue())};
}

double dot(Rgb a, Rgb b) { return a.r * b.r + a.g * b.g + a.b * b.b; }
Rgb minus(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }

}  // namespace

std::string Sheet::name() const {
  return std::string(scheme == ColorScheme::dark ? "dark" : "light") + "_x" +
         std::to_string(devicePixelRatio);
}

std::vector<Sheet> sheetsAt(std::vector<int> devicePixelRatios) {
  std::vector<Sheet> sheets;
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    for (const int ratio : devicePixelRatios) sheets.push_back({scheme, ratio});
  }
  return sheets;
}

std::string sheetName(const Sheet& sheet) { return sheet.name(); }

// The size is rounded up, so a fractional piece keeps its last partial pixel: 10.5 points at ratio
// 1 give 11 pixels. The ratio must be set before the painter opens, since it is what lets `paint`
// draw in logical coordinates.
KitCanvas::KitCanvas(const Sheet& sheet, const QSizeF& size, const Paint& paint)
    : sheet_(sheet),
      image_(static_cast<int>(std::ceil(size.width() * sheet.devicePixelRatio)),
             static_cast<int>(std::ceil(size.height() * sheet.devicePixelRatio)),
             QImage::Format_ARGB32_Premultiplied) {
  image_.setDevicePixelRatio(sheet.devicePixelRatio);
  image_.fill(sheet.palette().bg.color());
  QPainter painter(&image_);
  paint(painter, QRectF(QPointF(0, 0), size));
}

// At ratio 2 the point (3.6, 1.2) falls in pixel (7, 2). Points beyond the canvas read the nearest
// border pixel.
QColor KitCanvas::at(const QPointF& point) const {
  const int x = static_cast<int>(std::floor(point.x() * devicePixelRatio()));
  const int y = static_cast<int>(std::floor(point.y() * devicePixelRatio()));
  return image_.pixelColor(std::clamp(x, 0, image_.width() - 1),
                           std::clamp(y, 0, image_.height() - 1));
}

QColor KitCanvas::sampleDevice(const QPointF& device) const {
  // Pixel centres lie at halves: device x 3.5 gives u = 3 and reads pixel 3 alone, while 4.0 mixes
  // pixels 3 and 4 equally.
  const double u = device.x() - 0.5;
  const double v = device.y() - 0.5;
  const int x0 = static_cast<int>(std::floor(u));
  const int y0 = static_cast<int>(std::floor(v));
  const double fx = u - x0;
  const double fy = v - y0;
  const auto pixel = [&](int x, int y) {
    return rgbOf(image_.pixelColor(std::clamp(x, 0, image_.width() - 1),
                                   std::clamp(y, 0, image_.height() - 1)));
  };
  const Rgb a = pixel(x0, y0), b = pixel(x0 + 1, y0), c = pixel(x0, y0 + 1),
            d = pixel(x0 + 1, y0 + 1);
  const auto mix = [&](double pa, double pb, double pc, double pd) {
    return (pa * (1 - fx) + pb * fx) * (1 - fy) + (pc * (1 - fx) + pd * fx) * fy;
  };
  QColor result;
  result.setRgbF(static_cast<float>(mix(a.r, b.r, c.r, d.r) / 255),
                 static_cast<float>(mix(a.g, b.g, c.g, d.g) / 255),
                 static_cast<float>(mix(a.b, b.b, c.b, d.b) / 255));
  return result;
}

double KitCanvas::coverageAt(const QPointF& point, const QColor& outside,
                             const QColor& inside) const {
  return coverage(at(point), outside, inside);
}

// Adds up the coverage along the line instead of searching for a crossing, so a soft edge counts
// by its share. With a window of 2.5, an edge 0.4 pixels outwards gives an inside length of 2.9,
// hence 0.4. The line must start inside the piece and cross no other edge, and the outside colour
// must differ from `inside`.
double KitCanvas::edgeOffset(const QPointF& onEdge, const QPointF& outward, const QColor& inside,
                             double window) const {
  const QPointF start = onEdge * devicePixelRatio() - outward * window;
  const QColor outside = sampleDevice(onEdge * devicePixelRatio() + outward * window);
  constexpr double kStep = 0.05;
  double insideLength = 0;
  // Samples sit at the middle of each step, 0.025, 0.075 and so on.
  for (double travelled = kStep / 2; travelled < 2 * window; travelled += kStep) {
    const double c = coverage(sampleDevice(start + outward * travelled), outside, inside);
    insideLength += std::clamp(c, 0.0, 1.0) * kStep;
  }
  return insideLength - window;
}

std::string KitCanvas::save(const std::string& name) const {
  const std::filesystem::path folder(ORVA_KIT_RENDERS_DIR);
  std::filesystem::create_directories(folder);
  const auto path = folder / (name + "-" + sheet_.name() + ".png");
  image_.save(QString::fromStdString(path.string()));
  return path.string();
}

QColor over(const QColor& below, const QColor& above) {
  QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
  pixel.fill(below);
  {
    QPainter painter(&pixel);
    painter.fillRect(QRect(0, 0, 1, 1), above);
  }
  return pixel.pixelColor(0, 0);
}

int channelDistance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                   std::abs(a.blue() - b.blue())});
}

// Black outside, white inside and a grey of 51 give 0.2. The result is not clamped, so colours
// past either end go below 0 or above 1. Equal end colours divide zero by zero and give NaN.
double coverage(const QColor& pixel, const QColor& outside, const QColor& inside) {
  const Rgb span = minus(rgbOf(inside), rgbOf(outside));
  return dot(minus(rgbOf(pixel), rgbOf(outside)), span) / dot(span, span);
}

// From black to white, (100, 100, 130) is nearest to the grey 110, and the result is 20, from
// blue.
double offBlend(const QColor& pixel, const QColor& from, const QColor& to) {
  const double t = std::clamp(coverage(pixel, from, to), 0.0, 1.0);
  const Rgb a = rgbOf(from), b = rgbOf(to), p = rgbOf(pixel);
  const Rgb nearest{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
  const Rgb off = minus(p, nearest);
  return std::max({std::abs(off.r), std::abs(off.g), std::abs(off.b)});
}

double luminance(const QColor& color) {
  return 0.2126 * color.red() + 0.7152 * color.green() + 0.0722 * color.blue();
}

QPointF cubicPoint(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double t) {
  const double u = 1 - t;
  return p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t);
}

// QTransform applies the last call to the point first: the centre moves to the origin, the turn
// follows, then the move back.
QPointF turned(const QPointF& point, const QPointF& centre, double degrees) {
  QTransform turn;
  turn.translate(centre.x(), centre.y());
  turn.rotate(degrees);
  turn.translate(-centre.x(), -centre.y());
  return turn.map(point);
}

}  // namespace orva::test
