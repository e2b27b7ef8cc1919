#pragma once

#include <QPainter>
#include <QRectF>

#include "panel/kit/mac_menu_palette.h"

namespace orva {

// A ticket stub: a tinted rounded card behind the content and a dashed edge over it.
class Ticket {
 public:
  static constexpr double kCornerRadius = 3;
  // The edge's pen runs this far inside the card, so the whole line lies on the ticket.
  static constexpr double kEdgeInset = 0.6;

  static void paintBehind(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette);
  static void paintOver(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette);
};

}  // namespace orva
