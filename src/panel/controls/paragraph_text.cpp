/*
 * Wraps a text into lines and paints them a fixed pitch apart instead of at the font's own
 * spacing. Height, size hints, line tops and painting all go through laidOut(), which builds a new
 * QTextLayout on every call, so measured and painted lines agree for the same width. No layout is
 * cached, so setText() has only to store the text and ask for new geometry and a repaint.
 */
#include "panel/controls/paragraph_text.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>
#include <cmath>
#include <limits>

#include "panel/controls/control_fonts.h"

namespace orva {

ParagraphText::ParagraphText(const QString& text, Style style, const PanelLook& look,
                             QWidget* parent)
    : QWidget(parent), style_(style), look_(&look) {
  setText(text);
  // Not a fixed height: a box layout would cap a fixed one at its one-line size hint and cut
  // the lines after the first.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void ParagraphText::setText(const QString& text) {
  // The text layout breaks lines at line separators, not at line feeds.
  QString separated = text;
  separated.replace(QChar('\n'), QChar::LineSeparator);
  if (separated == text_) return;
  text_ = std::move(separated);
  // The accessible name takes the text as given, line feeds included, while text_ and text() hold
  // line separators.
  setAccessibleName(text);
  updateGeometry();
  update();
}

// Hides QWidget::font(): the paragraph's font comes from its style, so one set on the widget does
// not reach the text.
QFont ParagraphText::font() const { return systemFont(style_.fontSize, style_.fontWeight); }

ParagraphPitch ParagraphText::pitch() const {
  return ParagraphPitch::of(QFontMetricsF(font()).lineSpacing(), style_.lineHeight);
}

std::unique_ptr<QTextLayout> ParagraphText::laidOut(double width) const {
  auto layout = std::make_unique<QTextLayout>(text_, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  option.setAlignment(style_.alignment);
  layout->setTextOption(option);
  const auto p = pitch();
  layout->beginLayout();
  for (int index = 0;; ++index) {
    QTextLine line = layout->createLine();
    if (!line.isValid()) break;
    // The width decides where this line breaks, so it must be set before createLine() is asked for
    // the next one.
    line.setLineWidth(width);
    line.setPosition(QPointF(0, p.lineTop(index)));
  }
  layout->endLayout();
  return layout;
}

std::vector<double> ParagraphText::lineTops(double width) const {
  const auto layout = laidOut(width);
  std::vector<double> tops;
  for (int index = 0; index < layout->lineCount(); ++index) {
    tops.push_back(layout->lineAt(index).y());
  }
  return tops;
}

int ParagraphText::heightForWidth(int width) const {
  const auto layout = laidOut(width);
  // Rounded up, so a block 33.2 high gets 34 pixels and its last line is not cut.
  return static_cast<int>(std::ceil(pitch().blockHeight(layout->lineCount())));
}

QSize ParagraphText::sizeHint() const {
  // Unwrapped, each line as long as it wants.
  const auto layout = laidOut(std::numeric_limits<float>::max());
  // Explicit line breaks still split the text here, and the widest of the resulting lines sets the
  // width.
  double width = 0;
  for (int index = 0; index < layout->lineCount(); ++index) {
    width = std::max(width, layout->lineAt(index).naturalTextWidth());
  }
  return {static_cast<int>(std::ceil(width)),
          static_cast<int>(std::ceil(pitch().blockHeight(layout->lineCount())))};
}

// The zero width lets a layout narrow the paragraph freely; the height is that of the text wrapped
// at the widget's present width.
QSize ParagraphText::minimumSizeHint() const { return {0, heightForWidth(width())}; }

void ParagraphText::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setPen((look_->palette().*style_.colorRole).color());
  laidOut(width())->draw(&painter, QPointF(0, 0));
}

}  // namespace orva
