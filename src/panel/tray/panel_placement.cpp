#include "panel/tray/panel_placement.h"

#include <QWidget>
#include <algorithm>

namespace orva {
namespace {

QRect anchorOf(QRect icon, QPoint pointer) {
  return icon.isEmpty() ? QRect(pointer, QSize(1, 1)) : icon;
}

// Doubled coordinates, so that odd sizes compare without rounding.
bool inUpperHalf(QRect anchor, QRect available) {
  return anchor.top() + anchor.bottom() < available.top() + available.bottom();
}

// The far bound first and the near one last, so that what does not fit keeps its near edge.
int clampedInto(int start, int length, int areaStart, int areaLength) {
  return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

}  // namespace

QRect PanelPlacement::frame(QRect icon, QSize panel, QRect available, QPoint pointer) {
  panel.setHeight(std::min(panel.height(), heightLimit(available)));
  const QRect anchor = anchorOf(icon, pointer);
  const int x = anchor.left() + (anchor.width() - panel.width()) / 2;
  const int y = inUpperHalf(anchor, available) ? anchor.top() + anchor.height()
                                               : anchor.top() - panel.height();
  const QPoint topLeft(clampedInto(x, panel.width(), available.left(), available.width()),
                       clampedInto(y, panel.height(), available.top(), available.height()));
  return {topLeft, panel};
}

int PanelPlacement::heightLimit(QRect available) {
  return available.isEmpty() ? QWIDGETSIZE_MAX : available.height();
}

}  // namespace orva
