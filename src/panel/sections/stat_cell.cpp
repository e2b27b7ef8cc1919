#include "panel/sections/stat_cell.h"

#include <QPainter>

#include "panel/controls/control_fonts.h"

namespace orva {
namespace {

FittedLine::Style valueStyleFor(bool monospaced) {
  return {.font = monospaced ? fixedPitchFont(11.5) : systemFont(12, 500),
          .lineHeight = StatCell::kValueLine,
          .minimumScale = StatCell::kMinimumScale};
}

}  // namespace

StatCell::StatCell(const PanelLook& look, QWidget* parent)
    : QWidget(parent),
      look_(&look),
      title_{.font = systemFont(11), .colorRole = &MacMenuPalette::sub, .lineHeight = kTitleLine},
      value_(valueStyleFor(true)) {
  // The three cells of a row share its width whatever their texts.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void StatCell::setCell(const LiveStatsCell& cell) {
  if (cell == cell_) return;
  if (cell.monospaced != cell_.monospaced) {
    const QSize before = sizeHint();
    value_ = valueStyleFor(cell.monospaced);
    if (sizeHint() != before) updateGeometry();
  }
  cell_ = cell;
  setAccessibleName(QString::fromStdString(cell_.title + " " + cell_.value));
  update();
}

QSize StatCell::sizeHint() const {
  return {0, static_cast<int>(FittedLine::height(title_) + FittedLine::height(value_))};
}

void StatCell::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const auto& palette = look_->palette();
  const double titleHeight = FittedLine::height(title_);
  FittedLine::paint(painter, QRectF(0, 0, width(), titleHeight),
                    QString::fromStdString(cell_.title), title_, palette);
  FittedLine::paint(painter, QRectF(0, titleHeight, width(), FittedLine::height(value_)),
                    QString::fromStdString(cell_.value), value_, palette);
}

}  // namespace orva
