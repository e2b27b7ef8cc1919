#pragma once

#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "panel/kit/mac_menu_palette.h"

namespace orva {

// A little paper cut-out of a classic all-in-one computer, its screen lit with a prompt while
// the host is on. Its colours are the cut-out's own: only its shadow follows the palette.
class PaperMacArt {
 public:
  static constexpr double kAngle = -3;
  // The drawing's own coordinates: a 100 by 118 sheet.
  static constexpr double kDrawingWidth = 100;
  static constexpr double kDrawingHeight = 118;

  // The drawing's coordinates into a canvas: uniformly scaled to fit, centred.
  struct Placement {
    double scale;
    QPointF offset;
  };
  static Placement placement(const QSizeF& canvas);

  explicit PaperMacArt(bool on) : on_(on) {}

  static QSizeF frameSize() { return {46, 54}; }
  // In a frame of frameSize() centred in `rect`; the shadow uses the palette's `shadow`.
  void paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) const;

 private:
  void paintDrawing(QPainter& painter, const QRectF& frame) const;

  bool on_;
};

}  // namespace orva
