#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include "panel/kit/mac_menu_palette.h"

namespace orva {

// A round globe sticker, slapped on at an angle: the mark of access from outside the local
// network. Its shadow falls straight down, as from the panel's one light, whatever its angle.
class OutsideSticker {
 public:
  static constexpr double kAngle = 9;

  static QSizeF frameSize() { return {30, 30}; }
  // In a frame of frameSize() centred in `rect`.
  static void paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette);
};

}  // namespace orva
