/*
 * Breaks a text into lines for a given width and paints them at an even line height. linesAt() is
 * the single source of the breaks: heightForWidth() counts its lines and paintEvent() draws them,
 * so the height asked for matches what is drawn. The setters return early on an equal value, and
 * ask for a new layout only when the size may change.
 */
#include "panel/sections/panel_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>
#include <limits>

namespace orva {

PanelText::PanelText(const QString& text, Style style, const PanelLook& look, QWidget* parent)
    : QWidget(parent), text_(text), style_(std::move(style)), look_(&look) {
  setAccessibleName(text);
  // Not a fixed height: a box layout would cap a fixed one at its one-line size hint and cut
  // the lines after the first.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a layout would not ask heightForWidth(), and wrapped lines would get no
  // room.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void PanelText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text);
  updateGeometry();
  update();
}

void PanelText::setMaxLines(int maxLines) {
  if (maxLines == style_.maxLines) return;
  style_.maxLines = maxLines;
  updateGeometry();
  update();
}

void PanelText::setColorRole(PaletteRole role) {
  if (role == style_.colorRole) return;
  style_.colorRole = role;
  // Colour does not affect the size, so a repaint is enough.
  update();
}

// Rounded up to whole pixels so that lines stack evenly: a font height of 14.3 gives 15, and three
// lines take 45.
double PanelText::lineHeight() const { return std::ceil(QFontMetricsF(style_.font).height()); }

std::vector<PanelText::Line> PanelText::linesAt(double width) const {
  QTextLayout layout(text_, style_.font);
  QTextOption option;
  // A word longer than the width breaks too, where no line may be cut.
  option.setWrapMode(style_.maxLines == kWhole ? QTextOption::WrapAtWordBoundaryOrAnywhere
                     : style_.maxLines > 1     ? QTextOption::WordWrap
                                               : QTextOption::NoWrap);
  layout.setTextOption(option);
  std::vector<Line> lines;
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    if (static_cast<int>(lines.size()) == style_.maxLines - 1) {
      // The last line allowed holds the rest of the text, cut to the width.
      const QString rest = text_.mid(line.textStart());
      const QString cut =
          QFontMetricsF(style_.font).elidedText(rest, style_.elide, width, Qt::TextSingleLine);
      lines.push_back({cut, QFontMetricsF(style_.font).horizontalAdvance(cut)});
      break;
    }
    // Trimming drops the space at which the line was broken, which would otherwise shift text that
    // is not aligned left.
    lines.push_back(
        {text_.mid(line.textStart(), line.textLength()).trimmed(), line.naturalTextWidth()});
  }
  layout.endLayout();
  return lines;
}

QStringList PanelText::shownLines(double width) const {
  QStringList shown;
  for (const auto& line : linesAt(width)) shown << line.text;
  return shown;
}

int PanelText::heightForWidth(int width) const {
  // Counts at least one line, so the widget keeps a line's height even if the layout yields none.
  const auto count = std::max<std::size_t>(1, linesAt(width).size());
  return static_cast<int>(lineHeight() * static_cast<double>(count));
}

QSize PanelText::sizeHint() const {
  // The preferred width is that of the whole text on a single line, whatever maxLines says.
  const double width = QFontMetricsF(style_.font).horizontalAdvance(text_);
  return {static_cast<int>(std::ceil(width)), static_cast<int>(lineHeight())};
}

// A least width of 0 lets a layout squeeze the text, which then wraps or is elided rather than
// widening the panel.
QSize PanelText::minimumSizeHint() const { return {0, static_cast<int>(lineHeight())}; }

void PanelText::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setFont(style_.font);
  painter.setPen((look_->palette().*style_.colorRole).color());
  const double height = lineHeight();
  double top = 0;
  for (const auto& line : linesAt(width())) {
    painter.drawText(QRectF(0, top, width(), height),
                     static_cast<int>(style_.alignment | Qt::AlignVCenter) | Qt::TextSingleLine,
                     line.text);
    top += height;
  }
}

}  // namespace orva
