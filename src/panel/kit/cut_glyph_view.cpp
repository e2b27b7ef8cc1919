/*
 * Fills a glyph's finished outline without a pen, looking its colour up by role at each paint so
 * that it follows the palette passed in.
 */
#include "panel/kit/cut_glyph_view.h"

#include "panel/kit/piece_frame.h"

namespace orva {

void CutGlyphView::paint(QPainter& painter, const QRectF& rect,
                         const MacMenuPalette& palette) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush((palette.*color_).color());
  painter.drawPath(glyph_->pathIn(piece_frame::centred(rect, size_)));
  painter.restore();
}

}  // namespace orva
