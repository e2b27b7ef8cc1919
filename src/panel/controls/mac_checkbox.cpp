/*
 * Draws a checkbox row and sizes it to its label. A click reaches nextCheckState, which only
 * passes the wanted value to the change callback; the tick changes when the caller answers with
 * setOn. Sizing and painting share the same font and spacing constants, so they must change
 * together.
 */
#include "panel/controls/mac_checkbox.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "panel/controls/control_fonts.h"
#include "panel/controls/toggle_geometry.h"
#include "panel/kit/pen_stroke.h"

namespace orva {
namespace {

using G = ToggleGeometry;

}  // namespace

MacCheckbox::MacCheckbox(const QString& label, const PanelLook& look, QWidget* parent)
    : QAbstractButton(parent), look_(&look) {
  setText(label);
  setAccessibleName(label);
  setCheckable(true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QRectF MacCheckbox::boxRect() const { return G::box(height()); }

QSize MacCheckbox::sizeHint() const {
  const QFontMetricsF metrics(systemFont(G::kLabelFontSize));
  const double width = G::kBoxSide + G::kCheckboxSpacing + metrics.horizontalAdvance(text());
  const double rowHeight = std::max(G::kBoxSide, metrics.height());
  return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(rowHeight))};
}

// Qt calls this on a click, and the base version would flip the checked state here. With no
// callback set, a click changes nothing.
void MacCheckbox::nextCheckState() {
  // The caller's next value is what shows, never the click itself.
  if (change_) change_(!isChecked());
}

void MacCheckbox::paintEvent(QPaintEvent* /*event*/) {
  const auto& palette = look_->palette();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = boxRect();
  // A pen is centred on its path, so the path moves in by half the outline to keep the stroke
  // inside the box; the radius shrinks by as much.
  const double inset = G::kBoxOutline / 2;
  painter.setPen(QPen(palette.text.color(), G::kBoxOutline));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), G::kBoxRadius - inset,
                          G::kBoxRadius - inset);
  if (isChecked()) {
    painter.setPen(
        QPen(palette.text.color(), G::kTickWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(PenStroke::tick.pathIn(box));
  }
  painter.setFont(systemFont(G::kLabelFontSize));
  painter.setPen(palette.text.color());
  const double labelLeft = box.right() + G::kCheckboxSpacing;
  painter.drawText(QRectF(labelLeft, 0, width() - labelLeft, height()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace orva
