#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace orva {

// Where the panel opens from the tray icon: centred on the icon, on the side of it that faces the
// middle of the screen (below a tray at the top, above one at the bottom), and kept inside the
// screen's free area.
struct PanelPlacement {
  // Some StatusNotifierItem hosts tell no geometry for the icon (`icon` empty): the panel is then
  // anchored at `pointer`, where the click was. A panel taller than `available` keeps its top on
  // screen; so does its left edge when it is wider.
  static QPoint topLeft(QRect icon, QSize panel, QRect available, QPoint pointer);
};

}  // namespace orva
