/*
 * Wraps a paint function in a widget of fixed size; the palette is fetched anew for each paint, so
 * a changed look needs only a repaint.
 */
#include "panel/sections/painted_piece.h"

#include <QPainter>
#include <cmath>

namespace orva {

PaintedPiece::PaintedPiece(QSizeF frame, Paint paint, const PanelLook& look, QWidget* parent)
    : QWidget(parent), frame_(frame), paint_(std::move(paint)), look_(&look) {
  setFixedSize(sizeHint());
}

void PaintedPiece::setPaint(Paint paint) {
  paint_ = std::move(paint);
  update();
}

QSize PaintedPiece::sizeHint() const {
  // Rounds up so that a fractional frame is not clipped: 14.5 becomes 15.
  return {static_cast<int>(std::ceil(frame_.width())),
          static_cast<int>(std::ceil(frame_.height()))};
}

void PaintedPiece::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paint_(painter, QRectF(rect()), look_->palette());
}

}  // namespace orva
