/*
 * Strokes the shared check line, already scaled to the frame, with a pen scaled by the same
 * factor.
 */
#include "panel/kit/pen_check.h"

#include <QPen>

#include "panel/kit/pen_stroke.h"
#include "panel/kit/piece_frame.h"

namespace orva {

void PenCheck::paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) const {
  // The painter itself is not scaled, so the pen width is in points: 2.6 at size 16 and 5.2 at
  // size 32.
  QPen pen(palette.green.color(), lineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(10);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(PenStroke::check.pathIn(piece_frame::centred(rect, size_)));
  painter.restore();
}

}  // namespace orva
