#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace orva {

// Where the panel opens from the tray icon: centred on the icon, on the side of it that faces the
// middle of the screen (below a tray at the top, above one at the bottom), and kept inside the
// screen's free area.
struct PanelPlacement {
  // The pop-up's frame for a panel of size `panel`. It is never taller than `available`: a taller
  // panel is cut to that height and scrolls inside it, so that its end (the quit button) can
  // always be reached. Some StatusNotifierItem hosts tell no geometry for the icon (`icon`
  // empty): the panel is then anchored at `pointer`, where the click was. A panel wider than
  // `available` keeps its left edge on screen.
  static QRect frame(QRect icon, QSize panel, QRect available, QPoint pointer);
  // The tallest the pop-up may be in `available`; unbounded where no screen tells its area.
  static int heightLimit(QRect available);
};

}  // namespace orva
