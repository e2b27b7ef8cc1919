/*
 * Fills the triangle and then strokes the exclamation mark over it, both fitted to the same
 * centred frame so they stay aligned at any size.
 */
#include "panel/kit/warning_badge.h"

#include <QPen>

#include "panel/kit/pen_stroke.h"
#include "panel/kit/piece_frame.h"

namespace orva {

void WarningBadge::paint(QPainter& painter, const QRectF& rect,
                         const MacMenuPalette& palette) const {
  const QRectF frame = piece_frame::centred(rect, size_);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  QPainterPath triangle = PenStroke::triangle.pathIn(frame);
  triangle.setFillRule(Qt::WindingFill);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.orange.color());
  painter.drawPath(triangle);

  // The round cap is what makes the mark's short stub a dot. The width follows the size as the
  // path does: 1.7 at 16, 3.4 at 32.
  QPen mark(palette.onOrange.color(), markWidth(), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
  mark.setMiterLimit(10);
  painter.setPen(mark);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(PenStroke::exclamation.pathIn(frame));
  painter.restore();
}

}  // namespace orva
