/*
 * Draws the tray image at whatever size QIcon asks for. pixmap() goes through scaledPixmap() to
 * image(), while paint() draws straight onto the given painter; both routes end in
 * MenuBarIconDrawing::paint(). The scheme is asked for on each route just before drawing, so a
 * pixmap already handed out keeps the ink it was drawn with.
 */
#include "panel/icons/menu_bar_icon_engine.h"

#include <QPaintDevice>
#include <QPixmap>
#include <cmath>

#include "panel/icons/menu_bar_icon_drawing.h"

namespace orva {

MenuBarIconEngine::MenuBarIconEngine(MenuBarIcon::Layers layers, CurrentScheme scheme)
    : layers_(std::move(layers)), scheme_(std::move(scheme)) {}

void MenuBarIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) {
  if (!painter || !painter->device()) return;
  MenuBarIconDrawing::paint(*painter, rect, painter->device()->devicePixelRatioF(), layers_,
                            MenuBarIconDrawing::ink(scheme_()));
}

QImage MenuBarIconEngine::image(const QSize& size, double devicePixelRatio) const {
  const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
  QImage image(static_cast<int>(std::ceil(size.width() * ratio)),
               static_cast<int>(std::ceil(size.height() * ratio)),
               QImage::Format_ARGB32_Premultiplied);
  // Set before painting, so the painter works in points: a size of 22 × 22 at ratio 2 is 44 × 44
  // pixels, yet is still drawn into a 22 × 22 rectangle.
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  // An empty size gives a null image, on which a painter cannot begin.
  if (image.isNull()) return image;
  QPainter painter(&image);
  MenuBarIconDrawing::paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), ratio, layers_,
                            MenuBarIconDrawing::ink(scheme_()));
  return image;
}

QPixmap MenuBarIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
  return scaledPixmap(size, mode, state, 1);
}

QPixmap MenuBarIconEngine::scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) {
  // QIcon (Qt 6.4) asks in device pixels, already multiplied by the scale: the points are
  // what is left once it is divided out.
  const double ratio = scale > 0 ? scale : 1;
  // A request for 44 pixels at scale 2 becomes 22 points, which image() multiplies back to 44.
  // Passing the size on undivided would give 88.
  const QSize points(static_cast<int>(std::lround(size.width() / ratio)),
                     static_cast<int>(std::lround(size.height() / ratio)));
  return QPixmap::fromImage(image(points, ratio));
}

// Any size is granted as asked, since the drawing is scaled to fit it.
QSize MenuBarIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) { return size; }

QList<QSize> MenuBarIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
  return {QSize(IconArtwork::kWidth, IconArtwork::kHeight)};
}

QString MenuBarIconEngine::key() const { return QStringLiteral("orva.menubar"); }

QIconEngine* MenuBarIconEngine::clone() const { return new MenuBarIconEngine(layers_, scheme_); }

}  // namespace orva
