#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>

#include "panel/icons/menu_bar_icon_layers.h"
#include "platform/appearance/color_scheme.h"

namespace orva {

// How a tray image is painted: the lettering alone in the desktop's ink (its own colours
// dropped, its shape and coverage kept), then the badge in its own colours on top.
namespace MenuBarIconDrawing {

// White at 0.9 on a dark desktop, black at 0.85 on a light one.
QColor ink(ColorScheme scheme);

// Where the 17 × 18 artwork lies in `bounds`: as large as fits, centred.
QRectF artworkRect(const QRectF& bounds);

// Paints into `bounds` on a painter whose device has `devicePixelRatio` pixels per point.
void paint(QPainter& painter, const QRectF& bounds, double devicePixelRatio,
           const MenuBarIcon::Layers& layers, const QColor& ink);

}  // namespace MenuBarIconDrawing
}  // namespace orva
