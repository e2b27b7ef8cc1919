#include "panel/kit/top_cut_line.h"

#include "panel/kit/paper_dash.h"
#include "panel/kit/rule_line.h"

namespace orva {

void TopCutLine::paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) const {
  // Returns before the painter is touched.
  if (!show_) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(PaperDash::line.pen(palette.sep.color()));
  // The strip is 1 high, so its middle is 0.5 below the top and the 1-point pen stays inside the
  // rectangle.
  painter.drawLine(RuleLine::in(QRectF(rect.left(), rect.top(), rect.width(), 1)));
  painter.restore();
}

}  // namespace orva
