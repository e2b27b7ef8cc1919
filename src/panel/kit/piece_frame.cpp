#include "panel/kit/piece_frame.h"

namespace orva::piece_frame {

QRectF centred(const QRectF& rect, const QSizeF& size) {
  const QPointF centre = rect.center();
  // A size larger than the rectangle overhangs it equally on both sides.
  return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
          size.height()};
}

// Changes the painter's transform for good, so callers save before and restore after. The last
// call acts first on what is drawn: centre to origin, turn, then back.
void rotateAboutCentre(QPainter& painter, const QRectF& frame, double degrees) {
  const QPointF centre = frame.center();
  painter.translate(centre);
  painter.rotate(degrees);
  painter.translate(-centre);
}

}  // namespace orva::piece_frame
