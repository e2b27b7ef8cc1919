/*
 * Draws the bar from the last geometry handed to present and turns presses and drags into scroll
 * fractions. It does not move its own thumb: the fraction goes to the callback, and the thumb
 * follows when new geometry is presented.
 */
#include "panel/controls/mac_scroll_bar.h"

#include <QMouseEvent>
#include <QPainter>

namespace orva {

using G = MacScrollGeometry;

MacScrollBar::MacScrollBar(const PanelLook& look, QWidget* parent) : QWidget(parent), look_(&look) {
  setAttribute(Qt::WA_Hover);
  setFixedWidth(static_cast<int>(G::kColumnWidth));
}

void MacScrollBar::present(const MacScrollGeometry& geometry) {
  geometry_ = geometry;
  setVisible(geometry.barDrawn);
  update();
}

void MacScrollBar::paintEvent(QPaintEvent* /*event*/) {
  if (!geometry_.barDrawn) return;
  const auto& palette = look_->palette();
  QPainter painter(this);
  const double centre = G::kColumnWidth / 2;
  painter.fillRect(
      QRectF(centre - G::kTrackWidth / 2, G::kTrackInset, G::kTrackWidth, geometry_.trackLength),
      palette.sep.color());
  const bool lit = hovering_ || dragFrom_.has_value();
  painter.fillRect(QRectF(centre - G::kThumbWidth / 2, geometry_.thumbTop, G::kThumbWidth,
                          geometry_.thumbLength),
                   (lit ? palette.text : palette.sub).color());
}

void MacScrollBar::mousePressEvent(QMouseEvent* event) {
  pressY_ = event->position().y();
  // A press off the thumb jumps at once, since the fraction found here is reported before any
  // move.
  dragFrom_ = geometry_.dragStart(pressY_);
  if (scroll_) scroll_(*dragFrom_);
  update();
}

void MacScrollBar::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_) return;
  // Measured from the press, not from the last move, so small steps add no drift. With a travel of
  // 100, a start of 0.2 and 30 pixels down give 0.5.
  if (scroll_) scroll_(geometry_.dragged(*dragFrom_, event->position().y() - pressY_));
}

void MacScrollBar::mouseReleaseEvent(QMouseEvent* /*event*/) {
  dragFrom_.reset();
  update();
}

void MacScrollBar::enterEvent(QEnterEvent* /*event*/) {
  hovering_ = true;
  update();
}

void MacScrollBar::leaveEvent(QEvent* /*event*/) {
  hovering_ = false;
  update();
}

}  // namespace orva
