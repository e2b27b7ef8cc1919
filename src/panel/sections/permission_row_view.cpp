#include "panel/sections/permission_row_view.h"

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/controls/mac_button.h"
#include "panel/kit/warning_badge.h"
#include "panel/sections/painted_piece.h"
#include "panel/sections/panel_text.h"

namespace orva {
namespace {

constexpr double kBadgeSize = 16;

}  // namespace

PermissionRowView::PermissionRowView(const PanelContext& context, const PermissionRow& row,
                                     QWidget* parent)
    : box_(new PanelBox({.direction = QBoxLayout::LeftToRight, .spacing = 10}, context.look,
                        parent)) {
  box_->setMinimumHeight(44);
  auto* badge = new PaintedPiece(
      WarningBadge(kBadgeSize).frameSize(),
      [](QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
        WarningBadge(kBadgeSize).paint(painter, frame, palette);
      },
      context.look);

  auto* words = new QWidget;
  auto* column = new QVBoxLayout(words);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new LineBox(
      18,
      new PanelText(context.text(row.title),
                    {.font = systemFont(13, 700), .maxLines = PanelText::kWhole}, context.look)));
  column->addWidget(new LineBox(14, new PanelText(context.text(row.detail),
                                                  {.font = systemFont(11),
                                                   .colorRole = &MacMenuPalette::sub,
                                                   .maxLines = PanelText::kWhole},
                                                  context.look)));

  auto* allow = new MacButton(context.text("허용하기"), MacButtonKind::primary, context.look);
  QObject::connect(allow, &QAbstractButton::clicked,
                   [actions = &context.actions, action = row.action] { (actions->*action)(); });
  allow_ = allow;

  auto& layout = box_->content();
  layout.addWidget(badge, 0, Qt::AlignVCenter);
  layout.addWidget(words, 1, Qt::AlignVCenter);
  layout.addWidget(allow, 0, Qt::AlignVCenter);
}

void PermissionRowView::setAllowShown(bool shown) { allow_->setVisible(shown); }

}  // namespace orva
