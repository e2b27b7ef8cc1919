#pragma once

#include <QColor>
#include <QList>
#include <QPen>

namespace orva {

// The dashed pen lines of the paper art: a perforation between sections and the edge of a
// ticket. Lengths are in points.
struct PaperDash {
  double width;
  double on;
  double off;

  static const PaperDash line;
  static const PaperDash ticket;

  // QPen counts dashes in pen widths, not in points.
  QList<qreal> penPattern() const { return {on / width, off / width}; }
  QPen pen(const QColor& color) const;
};

}  // namespace orva
