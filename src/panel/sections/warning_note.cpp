#include "panel/sections/warning_note.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "panel/controls/paragraph_text.h"
#include "panel/kit/warning_badge.h"
#include "panel/sections/painted_piece.h"

namespace orva {
namespace {

constexpr double kBadgeSize = 14;

}  // namespace

WarningNote::WarningNote(const QString& text, const PanelLook& look, QWidget* parent)
    : QWidget(parent), text_(new ParagraphText(text, {.fontSize = 11, .lineHeight = 15}, look)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  const WarningBadge badge(kBadgeSize);
  auto* piece = new PaintedPiece(
      badge.frameSize(),
      [badge](QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
        badge.paint(painter, frame, palette);
      },
      look);
  // The badge sits a point low, level with the first line's letters.
  auto* badgeColumn = new QVBoxLayout;
  badgeColumn->setContentsMargins(0, 1, 0, 0);
  badgeColumn->addWidget(piece);
  badgeColumn->addStretch();
  row->addLayout(badgeColumn);
  row->addWidget(text_, 1, Qt::AlignTop);
}

void WarningNote::setText(const QString& text) { text_->setText(text); }

}  // namespace orva
