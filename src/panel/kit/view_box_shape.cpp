#include "panel/kit/view_box_shape.h"

#include <algorithm>

namespace orva {

QPainterPath ViewBoxShape::unitPath() const {
  QPainterPath path;
  build_(path);
  return path;
}

// A 16-unit box in a 32 by 48 rectangle at (10, 20) scales by 2, so (8, 8) lands at (26, 36).
QTransform ViewBoxShape::placement(double viewBox, const QRectF& rect) {
  const double scale = std::min(rect.width(), rect.height()) / viewBox;
  return QTransform(scale, 0, 0, scale, rect.left(), rect.top());
}

}  // namespace orva
