#include "panel/icons/menu_bar_icon_drawing.h"

#include <QImage>
#include <algorithm>
#include <cmath>

namespace orva::MenuBarIconDrawing {
namespace {

// The lettering tinted with the ink, on a transparent layer of `pixels`, so the source-in fill
// touches the lettering only and never what lies under the icon.
QImage inkedLetters(const IconArtwork& letters, const QSize& pixels, const QRectF& artwork,
                    double ratio, const QColor& ink) {
  QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  QPainter painter(&layer);
  painter.setRenderHint(QPainter::Antialiasing);
  letters.paint(painter, artwork);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(QPointF(0, 0), QSizeF(pixels) / ratio), ink);
  return layer;
}

}  // namespace

QColor ink(ColorScheme scheme) {
  QColor color;
  if (scheme == ColorScheme::dark) {
    color.setRgbF(1, 1, 1, 0.9f);
  } else {
    color.setRgbF(0, 0, 0, 0.85f);
  }
  return color;
}

QRectF artworkRect(const QRectF& bounds) {
  const QSizeF size = IconArtwork::size().scaled(bounds.size(), Qt::KeepAspectRatio);
  QRectF rect(QPointF(0, 0), size);
  rect.moveCenter(bounds.center());
  return rect;
}

void paint(QPainter& painter, const QRectF& bounds, double devicePixelRatio,
           const MenuBarIcon::Layers& layers, const QColor& ink) {
  if (bounds.isEmpty()) return;
  const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
  const QRectF artwork = artworkRect(bounds);
  // The layer covers the bounds in whole device pixels, placed where the bounds start.
  const QSize pixels(static_cast<int>(std::ceil(bounds.width() * ratio)),
                     static_cast<int>(std::ceil(bounds.height() * ratio)));
  const QImage letters =
      inkedLetters(layers.letters, pixels, artwork.translated(-bounds.topLeft()), ratio, ink);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawImage(bounds.topLeft(), letters);
  if (layers.badge) layers.badge->paint(painter, artwork);
  painter.restore();
}

}  // namespace orva::MenuBarIconDrawing
