#pragma once

#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QString>

namespace orva {

// Text whose digits all take the widest digit's advance, so numbers that change in place keep
// their width and columns of them line up. Qt 6.4 cannot ask a font for its tabular figures, so
// the digits are set one by one, each centred in its cell.
class TabularDigits {
 public:
  static double width(const QString& text, const QFont& font);
  // Draws `text` from `origin` on its baseline; returns where a following text would start.
  static double draw(QPainter& painter, QPointF origin, const QString& text, const QFont& font);
  // The longest start of `text` that fits `width` with "…" after it; `text` itself when it fits.
  static QString elided(const QString& text, const QFont& font, double width);
};

}  // namespace orva
