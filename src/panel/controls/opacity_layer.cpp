/*
 * Paints directly at full opacity; otherwise collects the painting in a transparent image and
 * draws that once, dimmed.
 */
#include "panel/controls/opacity_layer.h"

#include <QImage>
#include <cmath>

namespace orva {

void paintDimmed(QPainter& painter, const QRectF& area, double opacity,
                 const std::function<void(QPainter& layer)>& paint) {
  if (opacity >= 1) {
    paint(painter);
    return;
  }
  const double ratio = painter.device()->devicePixelRatioF();
  // The image starts at the painter's origin, not at the area's corner, so the callback uses the
  // same coordinates either way; at ratio 2 an area ending at 60 needs 120 pixels.
  QImage layer(static_cast<int>(std::ceil(area.right() * ratio)),
               static_cast<int>(std::ceil(area.bottom() * ratio)),
               QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  {
    QPainter layerPainter(&layer);
    layerPainter.setRenderHints(painter.renderHints());
    layerPainter.setClipRect(area);
    paint(layerPainter);
  }
  painter.save();
  // Multiplied, so an opacity already set on the painter still counts.
  painter.setOpacity(painter.opacity() * opacity);
  painter.drawImage(QPointF(0, 0), layer);
  painter.restore();
}

}  // namespace orva
