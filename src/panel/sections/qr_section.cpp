#include "panel/sections/qr_section.h"

#include <QVBoxLayout>

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/controls/paragraph_text.h"
#include "panel/sections/panel_text.h"
#include "panel/sections/qr_tile.h"

namespace orva {
namespace {

QLayout* instructions(const PanelContext& context) {
  auto* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* headline =
      new PanelText(context.text("아이폰 카메라로 이 QR을 찍으세요"),
                    {.font = systemFont(13, 700), .alignment = Qt::AlignHCenter}, context.look);
  column->addWidget(new LineBox(18, headline));
  const ParagraphText::Style small{.fontSize = 11,
                                   .lineHeight = 15,
                                   .colorRole = &MacMenuPalette::sub,
                                   .alignment = Qt::AlignHCenter};
  column->addWidget(new ParagraphText(
      context.text("같은 Wi-Fi가 아니어도 돼요 · 5분 동안 아이폰 1대"), small, context.look));
  column->addWidget(new ParagraphText(context.text("ORVA에서 '등록하고 연결'을 누르면 끝나요"),
                                      small, context.look));
  return column;
}

}  // namespace

QRSection::QRSection(const PanelContext& context, QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  tile_ = new QRTile(context, this);
  column->addWidget(tile_, 0, Qt::AlignHCenter);
  column->addLayout(instructions(context));
}

void QRSection::apply(const MacMenuState& state) { tile_->apply(state); }

}  // namespace orva
