#pragma once

#include <QPainter>
#include <QRectF>

#include "panel/kit/mac_menu_palette.h"

namespace orva {

// The perforation along the top of a section that follows another one on the same paper.
class TopCutLine {
 public:
  explicit TopCutLine(bool show) : show_(show) {}

  // Along the top edge of `rect`, its full width, one point high.
  void paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) const;

 private:
  bool show_;
};

}  // namespace orva
