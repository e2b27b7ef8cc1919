/*
 * Paints a gradient at each edge whose flag is set in the last presented geometry, so the content
 * seems to sink into the card or panel behind it. Storing new geometry only asks for a repaint;
 * the drawing is left to the paint event.
 */
#include "panel/controls/mac_scroll_fades.h"

#include <QLinearGradient>
#include <QPainter>

namespace orva {

using G = MacScrollGeometry;

MacScrollFades::MacScrollFades(const PanelLook& look, MacScrollGeometry::Ground ground,
                               QWidget* parent)
    : QWidget(parent), look_(&look), ground_(ground) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MacScrollFades::present(const MacScrollGeometry& geometry) {
  geometry_ = geometry;
  update();
}

void MacScrollFades::paintEvent(QPaintEvent* /*event*/) {
  const auto& palette = look_->palette();
  const auto& under = ground_ == G::Ground::card ? palette.card : palette.bg;
  QPainter painter(this);
  if (geometry_.topFade) {
    QLinearGradient gradient(0, 0, 0, G::kTopFade);
    gradient.setColorAt(0, under.color());
    gradient.setColorAt(1, under.color(0));
    painter.fillRect(QRectF(0, 0, width(), G::kTopFade), gradient);
  }
  if (geometry_.bottomFade) {
    // The gradient uses widget coordinates like the rectangle, so both start at this top: 182 to
    // 200 in a box 200 high.
    const double top = height() - G::kBottomFade;
    QLinearGradient gradient(0, top, 0, height());
    gradient.setColorAt(0, under.color(0));
    gradient.setColorAt(1, under.color());
    painter.fillRect(QRectF(0, top, width(), G::kBottomFade), gradient);
  }
}

}  // namespace orva
