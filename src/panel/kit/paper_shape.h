#pragma once

#include <QPainterPath>
#include <QRectF>
#include <utility>
#include <vector>

#include "panel/kit/paper_cut.h"
#include "panel/kit/paper_point.h"

namespace orva {

// A closed polygon of paper corners, fitted to whatever rectangle it is painted into.
class PaperShape {
 public:
  explicit PaperShape(std::vector<PaperPoint> corners) : corners_(std::move(corners)) {}

  // The card outlines.
  static PaperShape of(PaperCut cut);

  const std::vector<PaperPoint>& corners() const { return corners_; }
  std::vector<QPointF> cornersIn(const QRectF& rect) const;
  QPainterPath pathIn(const QRectF& rect) const;

 private:
  std::vector<PaperPoint> corners_;
};

}  // namespace orva
