#include "panel/kit/ticket.h"

#include "panel/kit/paper_dash.h"

namespace orva {

void Ticket::paintBehind(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.ticket.color());
  painter.drawRoundedRect(rect, kCornerRadius, kCornerRadius);
  painter.restore();
}

void Ticket::paintOver(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) {
  const QRectF edge = rect.adjusted(kEdgeInset, kEdgeInset, -kEdgeInset, -kEdgeInset);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(PaperDash::ticket.pen(palette.sep.color()));
  painter.setBrush(Qt::NoBrush);
  // Concentric with the card, so the line keeps its distance from the edge round the corners.
  const double radius = kCornerRadius - kEdgeInset;
  painter.drawRoundedRect(edge, radius, radius);
  painter.restore();
}

}  // namespace orva
