#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include "panel/kit/mac_menu_palette.h"

namespace orva {

// A green pen check mark in a square frame of `size`, centred in the rectangle it is painted
// into. The pen thickens with the size so the mark looks the same at every size.
class PenCheck {
 public:
  explicit PenCheck(double size) : size_(size) {}

  QSizeF frameSize() const { return {size_, size_}; }
  double lineWidth() const { return 2.6 * size_ / 16; }
  void paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) const;

 private:
  double size_;
};

}  // namespace orva
