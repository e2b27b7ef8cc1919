#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <optional>

#include "panel/icons/menu_bar_icon_layers.h"
#include "panel/kit/mac_menu_palette.h"

namespace orva {

// A tray image as the icon picker shows it: the lettering as a shape in the palette's text
// colour (not the tray's ink: it sits on the panel), the badge in its own colours. Both come
// from bitmaps at three times the artwork's size, smoothed down to the preview's height.
class MenuBarIconPreview {
 public:
  static constexpr int kBitmapScale = 3;

  MenuBarIconPreview(const MenuBarIcon::Layers& layers, double height);

  // `height` tall and 17 · height / 18 wide.
  QSizeF frameSize() const;
  // Centred in `rect`.
  void paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) const;

 private:
  QImage letters_;               // 51 × 54, in the artwork's colours
  std::optional<QImage> badge_;  // 51 × 54
  double height_;
};

}  // namespace orva
