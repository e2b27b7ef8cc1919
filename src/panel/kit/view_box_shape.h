#pragma once

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

namespace orva {

// A shape drawn in a square view box `viewBox` units on a side, built into a path on demand and
// placed into whatever rectangle a view gives it.
class ViewBoxShape {
 public:
  using Build = void (*)(QPainterPath& path);

  constexpr ViewBoxShape(double viewBox, Build build) : viewBox_(viewBox), build_(build) {}

  double viewBox() const { return viewBox_; }
  // The shape in view-box units.
  QPainterPath unitPath() const;
  QPainterPath pathIn(const QRectF& rect) const {
    return placement(viewBox_, rect).map(unitPath());
  }

  // View-box units into `rect`: scaled by its shorter side and anchored at its top-leading
  // corner, so a non-square rectangle keeps the shape's proportions and leaves the spare room
  // at the trailing or bottom side.
  static QTransform placement(double viewBox, const QRectF& rect);

 private:
  double viewBox_;
  Build build_;
};

}  // namespace orva
