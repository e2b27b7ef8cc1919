/*
 * Sets a painted check beside a permission's translated name. The name is looked up once, in the
 * constructor, and serves both the visible text and the spoken label, so a chip keeps its wording
 * for life.
 */
#include "panel/sections/granted_chip.h"

#include <QHBoxLayout>

#include "panel/controls/control_fonts.h"
#include "panel/kit/pen_check.h"
#include "panel/model/detail_blocks.h"
#include "panel/sections/painted_piece.h"
#include "panel/sections/panel_text.h"

namespace orva {

GrantedChip::GrantedChip(const PanelContext& context, std::string_view korean, QWidget* parent)
    : QWidget(parent) {
  const QString name = context.text(korean);
  // The paint callback captures its own copy, since painting happens after this constructor has
  // returned.
  const PenCheck check(kCheckSize);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(5);
  row->addWidget(
      new PaintedPiece(
          check.frameSize(),
          [check](QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
            check.paint(painter, frame, palette);
          },
          context.look),
      0, Qt::AlignVCenter);
  // A long translation wraps rather than being cut.
  row->addWidget(new PanelText(name, {.font = systemFont(12), .maxLines = 4}, context.look), 1,
                 Qt::AlignVCenter);
  setAccessibleName(
      QString::fromStdString(grantedLabel(name.toStdString(), context.texts.table())));
}

}  // namespace orva
