#include "panel/sections/step_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "panel/controls/control_fonts.h"
#include "panel/controls/paragraph_text.h"
#include "panel/kit/number_tile.h"
#include "panel/sections/painted_piece.h"
#include "panel/sections/panel_text.h"

namespace orva {

StepRow::StepRow(int number, const QString& title, std::optional<QString> detail, QWidget* content,
                 const PanelContext& context, QWidget* parent)
    : QWidget(parent),
      title_(new ParagraphText(title, {.fontSize = 13, .lineHeight = 18, .fontWeight = 500},
                               context.look)),
      detail_(new PanelText(
          {}, {.font = systemFont(11), .colorRole = &MacMenuPalette::sub, .elide = Qt::ElideMiddle},
          context.look)) {
  setAccessibleName(context.format("%lld단계", {std::int64_t{number}}));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(9);
  auto* tile = new PaintedPiece(
      NumberTile::frameSize(),
      [number](QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
        NumberTile(number).paint(painter, frame, palette);
      },
      context.look);
  row->addWidget(tile, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  column->addWidget(title_);
  column->addWidget(detail_);
  if (content != nullptr) column->addWidget(content);
  column->addStretch();
  row->addLayout(column, 1);
  setDetail(std::move(detail));
}

void StepRow::setTitle(const QString& title) { title_->setText(title); }

void StepRow::setDetail(std::optional<QString> detail) {
  if (detail) detail_->setText(*detail);
  detail_->setVisible(detail.has_value());
}

}  // namespace orva
