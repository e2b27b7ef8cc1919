#pragma once

#include <QPointF>
#include <QRectF>

namespace orva {

// A corner of a piece of paper: a fraction of the rectangle's size plus a fixed offset in
// points, so a torn edge keeps its small irregularities whatever the paper's size.
struct PaperPoint {
  double fx = 0;
  double dx = 0;
  double fy = 0;
  double dy = 0;

  QPointF in(const QRectF& rect) const {
    return {rect.left() + rect.width() * fx + dx, rect.top() + rect.height() * fy + dy};
  }
};

}  // namespace orva
