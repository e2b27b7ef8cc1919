#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>

namespace orva {

// The soft shadow a piece of paper casts on the panel. QPainter has no shadows, so the piece's
// alpha is drawn offscreen, blurred with a Gaussian of standard deviation `radius`, tinted and
// moved by `offset`. The panel repaints every second while a phone streams, so finished shadows
// are kept, keyed by what they depend on.
class CastShadow {
 public:
  using DrawPiece = std::function<void(QPainter& painter)>;

  CastShadow(double radius, QPointF offset) : radius_(radius), offset_(offset) {}

  // Paints the shadow of what `drawPiece` draws inside `bounds`, in the painter's coordinates.
  // `piece` names the drawing: pieces of the same name and size must have the same alpha.
  void paint(QPainter& painter, const QRectF& bounds, const QColor& color, const QString& piece,
             const DrawPiece& drawPiece) const;

  // The finished shadow at a device pixel ratio, and where its top-left corner goes relative to
  // `bounds`' top-left (the blur spreads it past the piece).
  struct Image {
    QImage image;
    QPointF origin;
  };
  Image image(const QRectF& bounds, double devicePixelRatio, const QColor& color,
              const QString& piece, const DrawPiece& drawPiece) const;

 private:
  Image render(const QRectF& bounds, double devicePixelRatio, const QColor& color,
               const DrawPiece& drawPiece) const;

  double radius_;
  QPointF offset_;
};

}  // namespace orva
