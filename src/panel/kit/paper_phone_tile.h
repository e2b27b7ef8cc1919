#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include "panel/kit/mac_menu_palette.h"

namespace orva {

// A phone on a tilted paper tile: the mark of a paired phone.
class PaperPhoneTile {
 public:
  static constexpr double kAngle = -3;

  static QSizeF frameSize() { return {36, 36}; }
  // In a frame of frameSize() centred in `rect`.
  static void paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette);
};

}  // namespace orva
