#pragma once

#include <QPainterPath>
#include <QRectF>

#include "panel/kit/view_box_shape.h"

namespace orva {

// A filled glyph with lines cut out of it, so whatever lies under the glyph shows through the
// cuts. The cut-out is a boolean operation on outlines, too slow to repeat on every repaint: each
// glyph is finished once per process, in a 24-unit view box.
class CutGlyph {
 public:
  static const CutGlyph& globe();
  static const CutGlyph& phone();
  static const CutGlyph& minus();

  double viewBox() const { return viewBox_; }
  // The finished outline in view-box units, for the non-zero fill rule.
  const QPainterPath& unitPath() const { return path_; }
  QPainterPath pathIn(const QRectF& rect) const {
    return ViewBoxShape::placement(viewBox_, rect).map(path_);
  }

 private:
  explicit CutGlyph(const ViewBoxShape& drawing);

  double viewBox_;
  QPainterPath path_;
};

}  // namespace orva
