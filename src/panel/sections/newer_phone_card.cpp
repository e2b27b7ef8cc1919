/*
 * Lays out a warning badge, two lines of text and a download button in one row on warning paper.
 * All of it is fixed at construction, so there is no apply(); the one thing that happens later is
 * the button's click, which goes to the action table.
 */
#include "panel/sections/newer_phone_card.h"

#include <QVBoxLayout>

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

// The least height comes to 44 + 2 * 4 = 52, the second part being the top and bottom padding of 4
// given here.
NewerPhoneCard::NewerPhoneCard(const PanelContext& context, QWidget* parent)
    : box_(new PanelBox({.direction = QBoxLayout::LeftToRight,
                         .spacing = 10,
                         .padding = QMargins(12, 4, 12, 4),
                         .cut = PaperCut::three,
                         .paper = &MacMenuPalette::paperWarn},
                        context.look, parent)) {
  const WarningBadge badge(kBadgeSize);
  auto* words = new QWidget;
  auto* column = new QVBoxLayout(words);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // With kWhole a longer translation wraps onto further lines instead of being cut, and the card
  // can grow past its least height.
  column->addWidget(new LineBox(
      18,
      new PanelText(context.text("아이폰 앱이 더 새 버전이에요"),
                    {.font = systemFont(13, 700), .maxLines = PanelText::kWhole}, context.look)));
  column->addWidget(
      new LineBox(14, new PanelText(context.text("새 ORVA for Mac을 받아 설치해 주세요"),
                                    {.font = systemFont(11),
                                     .colorRole = &MacMenuPalette::sub,
                                     .maxLines = PanelText::kWhole},
                                    context.look)));

  auto* download = new MacButton(context.text("새로 받기"), MacButtonKind::primary, context.look);
  // The lambda holds the address of the action table, not of the context, so the table has to
  // outlive the button. An action that is not set makes the click do nothing.
  QObject::connect(download, &QAbstractButton::clicked, [actions = &context.actions] {
    if (actions->openDownloadPage) actions->openDownloadPage();
  });

  auto& row = box_->content();
  // The badge is a local of this constructor, so the paint function carries its own copy.
  row.addWidget(new PaintedPiece(
                    badge.frameSize(),
                    [badge](QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
                      badge.paint(painter, frame, palette);
                    },
                    context.look),
                0, Qt::AlignVCenter);
  // The words alone stretch, which leaves the badge and the button at their own widths.
  row.addWidget(words, 1, Qt::AlignVCenter);
  row.addWidget(download, 0, Qt::AlignVCenter);
  // The padding counts towards the card's least height.
  box_->setMinimumHeight(kMinimumHeight + 2 * 4);
}

}  // namespace orva
