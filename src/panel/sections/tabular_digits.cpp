#include "panel/sections/tabular_digits.h"

#include <QFontMetricsF>
#include <algorithm>

namespace orva {
namespace {

const QChar kEllipsis(0x2026);

double digitCell(const QFontMetricsF& metrics) {
  double widest = 0;
  for (char digit = '0'; digit <= '9'; ++digit) {
    widest = std::max(widest, metrics.horizontalAdvance(QChar(digit)));
  }
  return widest;
}

// Calls `piece` for each stretch of the text that is all digits or has none, in order.
template <class Piece>
void forEachPiece(const QString& text, Piece piece) {
  qsizetype start = 0;
  while (start < text.size()) {
    const bool digits = text[start].isDigit();
    qsizetype end = start;
    while (end < text.size() && text[end].isDigit() == digits) ++end;
    piece(text.mid(start, end - start), digits);
    start = end;
  }
}

double widthWith(const QString& text, const QFontMetricsF& metrics, double cell) {
  double width = 0;
  forEachPiece(text, [&](const QString& piece, bool digits) {
    width += digits ? cell * static_cast<double>(piece.size()) : metrics.horizontalAdvance(piece);
  });
  return width;
}

}  // namespace

double TabularDigits::width(const QString& text, const QFont& font) {
  const QFontMetricsF metrics(font);
  return widthWith(text, metrics, digitCell(metrics));
}

double TabularDigits::draw(QPainter& painter, QPointF origin, const QString& text,
                           const QFont& font) {
  const QFontMetricsF metrics(font);
  const double cell = digitCell(metrics);
  painter.setFont(font);
  forEachPiece(text, [&](const QString& piece, bool digits) {
    if (!digits) {
      painter.drawText(origin, piece);
      origin.rx() += metrics.horizontalAdvance(piece);
      return;
    }
    for (const QChar digit : piece) {
      const double inset = (cell - metrics.horizontalAdvance(digit)) / 2;
      painter.drawText(origin + QPointF(inset, 0), QString(digit));
      origin.rx() += cell;
    }
  });
  return origin.x();
}

QString TabularDigits::elided(const QString& text, const QFont& font, double width) {
  const QFontMetricsF metrics(font);
  const double cell = digitCell(metrics);
  if (widthWith(text, metrics, cell) <= width) return text;
  // Cut between whole characters, never inside a surrogate pair.
  qsizetype keep = text.size();
  while (keep > 0) {
    --keep;
    if (keep > 0 && text[keep].isLowSurrogate()) continue;
    const QString cut = text.left(keep) + kEllipsis;
    if (widthWith(cut, metrics, cell) <= width) return cut;
  }
  return QString(kEllipsis);
}

}  // namespace orva
