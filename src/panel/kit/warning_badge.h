#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include "panel/kit/mac_menu_palette.h"

namespace orva {

// An orange warning triangle with an exclamation mark, in a square frame of `size` centred in
// the rectangle it is painted into.
class WarningBadge {
 public:
  explicit WarningBadge(double size) : size_(size) {}

  QSizeF frameSize() const { return {size_, size_}; }
  double markWidth() const { return 1.7 * size_ / 16; }
  void paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) const;

 private:
  double size_;
};

}  // namespace orva
