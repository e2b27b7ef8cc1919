/*
 * Fits one line of text to a width by shrinking it, then cutting it, and paints the result. fit()
 * makes that decision for both fitAt() and paint(), so a caller can learn beforehand how a text
 * will be drawn. The static functions need no widget, which lets other painting code draw the same
 * kind of line.
 */
#include "panel/sections/fitted_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "panel/sections/tabular_digits.h"

namespace orva {
namespace {

// Rounding of the layout's widths must not cut a text that fits.
constexpr double kSlack = 0.01;

}  // namespace

FittedLine::FittedLine(const QString& text, Style style, const PanelLook& look, QWidget* parent)
    : QWidget(parent), text_(text), style_(std::move(style)), look_(&look) {
  setAccessibleName(text_);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void FittedLine::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  setAccessibleName(text_);
  if (sizePolicy().horizontalPolicy() != QSizePolicy::Ignored) updateGeometry();
  update();
}

FittedLine::Fit FittedLine::fit(const QString& text, const Style& style, double width) {
  const double natural = TabularDigits::width(text, style.font);
  // The second test also keeps an empty text away from the division below.
  if (natural <= width + kSlack || natural <= 0) return {1, text};
  // A text 200 wide in 150 asks for 0.75. With a minimum of 0.7 it is drawn whole at 0.75; with
  // 0.8 it would still take 160, so it is cut.
  const double scale = std::max(style.minimumScale, width / natural);
  if (natural * scale <= width + kSlack) return {scale, text};
  // The cut is measured at full size, before the painter scales: 150 / 0.8 = 187.5.
  return {scale, TabularDigits::elided(text, style.font, width / scale)};
}

double FittedLine::height(const Style& style) {
  return std::ceil(std::max(style.lineHeight, QFontMetricsF(style.font).height()));
}

void FittedLine::paint(QPainter& painter, const QRectF& box, const QString& text,
                       const Style& style, const MacMenuPalette& palette) {
  const Fit fitted = fit(text, style, box.width());
  const QFontMetricsF metrics(style.font);
  const double scale = fitted.scale;
  // The scaled text is centred by its font height: box 20, font height 15, ascent 12 and scale 0.8
  // put the baseline 4 + 9.6 = 13.6 below the top.
  const double baseline =
      box.top() + (box.height() - scale * metrics.height()) / 2 + scale * metrics.ascent();
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen((palette.*style.colorRole).color());
  // Moved before scaling; the other way round the offset would shrink too.
  painter.translate(box.left(), baseline);
  painter.scale(scale, scale);
  TabularDigits::draw(painter, QPointF(0, 0), fitted.text, style.font);
  painter.restore();
}

QSize FittedLine::sizeHint() const {
  return {static_cast<int>(std::ceil(TabularDigits::width(text_, style_.font))),
          static_cast<int>(height(style_))};
}

// Zero width lets a layout squeeze the line, and fit() copes with what is left.
QSize FittedLine::minimumSizeHint() const { return {0, static_cast<int>(height(style_))}; }

void FittedLine::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  paint(painter, QRectF(rect()), text_, style_, look_->palette());
}

}  // namespace orva
