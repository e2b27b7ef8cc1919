/*
 * Holds the outlines of the card cuts and turns a list of relative corners into a closed path for
 * a given rectangle.
 */
#include "panel/kit/paper_shape.h"

#include <QPolygonF>

namespace orva {

// Corners run clockwise from the top left, each as fx, dx, fy, dy. In a 100 by 50 rectangle at the
// origin, {0.56, 0, 1, -1.5} of the first cut lands at (56, 48.5).
PaperShape PaperShape::of(PaperCut cut) {
  switch (cut) {
    case PaperCut::one:
      return PaperShape({{0, 0, 0, 1.5},
                         {0.38, 0, 0, 0},
                         {1, 0, 0, 1},
                         {1, -1, 1, 0},
                         {0.56, 0, 1, -1.5},
                         {0, 1, 1, 0}});
    case PaperCut::two:
      return PaperShape(
          {{0, 1.5, 0, 0}, {1, 0, 0, 2}, {1, -1.5, 1, -1}, {0.44, 0, 1, 0}, {0, 0, 1, -1.5}});
    case PaperCut::three:
      return PaperShape(
          {{0, 0, 0, 0}, {0.62, 0, 0, 1.5}, {1, -2, 0, 0}, {1, 0, 1, -1.5}, {0, 1.5, 1, 0}});
  }
  // Reached only by a value outside the three enumerators; a shape without corners paints nothing.
  return PaperShape({});
}

std::vector<QPointF> PaperShape::cornersIn(const QRectF& rect) const {
  std::vector<QPointF> points;
  points.reserve(corners_.size());
  for (const auto& corner : corners_) points.push_back(corner.in(rect));
  return points;
}

QPainterPath PaperShape::pathIn(const QRectF& rect) const {
  const auto points = cornersIn(rect);
  QPainterPath path;
  path.addPolygon(QPolygonF(QList<QPointF>(points.begin(), points.end())));
  // addPolygon leaves the outline open, so the last edge is added here.
  path.closeSubpath();
  path.setFillRule(Qt::WindingFill);
  return path;
}

}  // namespace orva
