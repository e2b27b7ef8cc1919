/*
 * Holds a section's layout and paints its cut line, while the paper is painted on request through
 * paintPaper() with the caller's painter. A change of paper therefore repaints the parent, and a
 * change of cut line only the box itself.
 */
#include "panel/sections/panel_box.h"

#include <QPainter>

#include "panel/kit/top_cut_line.h"

namespace orva {

PanelBox::PanelBox(Frame frame, const PanelLook& look, QWidget* parent)
    : QWidget(parent), frame_(frame), look_(&look), layout_(new QBoxLayout(frame.direction, this)) {
  layout_->setContentsMargins(frame_.padding);
  layout_->setSpacing(frame_.spacing);
}

void PanelBox::setPaper(PaletteRole paper) {
  if (paper == frame_.paper) return;
  frame_.paper = paper;
  // The paper lies on the panel's own surface.
  if (parentWidget() != nullptr) parentWidget()->update();
}

void PanelBox::setCutLine(bool show) {
  if (show == frame_.cutLine) return;
  frame_.cutLine = show;
  update();
}

void PanelBox::paintPaper(QPainter& painter, const QRectF& box) const {
  // Boxes without a cut draw nothing here, so a caller need not check hasPaper() first.
  if (!frame_.cut) return;
  PaperCard(*frame_.cut, frame_.paper).paintBehind(painter, box, look_->palette());
}

void PanelBox::paintEvent(QPaintEvent* /*event*/) {
  if (!frame_.cutLine) return;
  QPainter painter(this);
  TopCutLine(true).paint(painter, QRectF(rect()), look_->palette());
}

}  // namespace orva
