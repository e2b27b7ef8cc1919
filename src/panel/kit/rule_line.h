#pragma once

#include <QLineF>
#include <QRectF>

namespace orva {

// A horizontal rule across the middle of a rectangle, from its leading to its trailing edge.
struct RuleLine {
  static QLineF in(const QRectF& rect) {
    const double middle = rect.center().y();
    return {rect.left(), middle, rect.right(), middle};
  }
};

}  // namespace orva
