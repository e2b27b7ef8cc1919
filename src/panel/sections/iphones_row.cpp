#include "panel/sections/iphones_row.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/controls/mac_button.h"
#include "panel/controls/paragraph_text.h"
#include "panel/kit/cut_glyph.h"
#include "panel/model/device_texts.h"
#include "panel/sections/cut_glyph_paint.h"
#include "panel/sections/painted_piece.h"
#include "panel/sections/panel_text.h"

namespace orva {
namespace {

constexpr int kPhonesPadding = 12;
constexpr int kPhonesRowSpacing = 10;
constexpr double kGlyphSize = 18;
// The notice starts under the count: past the glyph and the row's spacing.
constexpr int kNoticeIndent = 28;
constexpr int kNoticeSpacing = 2;
constexpr int kNoticeBottom = 11;
// The notice sits this much closer to the row than the row's height would put it.
constexpr int kNoticeRise = 4;

}  // namespace

IPhonesRow::IPhonesRow(const PanelContext& context, QWidget* parent)
    : context_(&context),
      box_(new PanelBox(
          {.padding = QMargins(kPhonesPadding, 0, kPhonesPadding, 0), .cut = PaperCut::one},
          context.look, parent)),
      rowSlot_(new QWidget),
      count_(new PanelText({}, {.font = systemFont(13)}, context.look)),
      notice_(new QWidget),
      pairedName_(
          new PanelText({}, {.font = systemFont(12, 600), .elide = Qt::ElideMiddle}, context.look)),
      outsideNote_(new ParagraphText(
          context.text("밖에서 등록돼서 '밖에서도 연결'을 켰어요"),
          {.fontSize = 11, .lineHeight = 15, .colorRole = &MacMenuPalette::sub}, context.look)) {
  auto* row = new QWidget;
  row->setFixedHeight(kRowHeight);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(kPhonesRowSpacing);
  rowLayout->addWidget(
      new PaintedPiece(QSizeF(kGlyphSize, kGlyphSize),
                       paintCutGlyph(CutGlyph::phone(), kGlyphSize, &MacMenuPalette::text),
                       context.look),
      0, Qt::AlignVCenter);
  rowLayout->addWidget(new LineBox(18, count_), 0, Qt::AlignVCenter);
  rowLayout->addStretch(1);
  auto* pair = new MacButton(context.text("새 아이폰 등록"), MacButtonKind::chip, context.look);
  QObject::connect(pair, &QAbstractButton::clicked, [actions = &context.actions] {
    if (actions->openPairing) actions->openPairing();
  });
  rowLayout->addWidget(pair, 0, Qt::AlignVCenter);

  // The row hangs from the top of its slot; a slot shorter than the row lets what comes below
  // reach into the row's bottom.
  auto* slot = new QVBoxLayout(rowSlot_);
  slot->setContentsMargins(0, 0, 0, 0);
  slot->addWidget(row, 0, Qt::AlignTop);
  rowSlot_->setFixedHeight(kRowHeight);

  auto* notice = new QVBoxLayout(notice_);
  notice->setContentsMargins(kNoticeIndent, 0, 0, kNoticeBottom);
  notice->setSpacing(kNoticeSpacing);
  notice->addWidget(new LineBox(17, pairedName_));
  notice->addWidget(outsideNote_);
  notice_->hide();

  auto& column = box_->content();
  column.addWidget(rowSlot_);
  column.addWidget(notice_);
}

void IPhonesRow::apply(const MacMenuState& state) {
  count_->setText(QString::fromStdString(
      registeredPhonesText(state.pairing.devices.size(), context_->texts.table())));
  showNotice(state.justPaired);
}

void IPhonesRow::showNotice(const std::optional<MacMenuState::JustPaired>& paired) {
  if (paired) {
    pairedName_->setText(context_->format("방금 등록했어요: %@", {std::string_view(paired->name)}));
    outsideNote_->setVisible(paired->outsideTurnedOn);
  }
  notice_->setVisible(paired.has_value());
  // The notice reaches 4 points into the row's bottom, where the row's centred content leaves
  // nothing.
  const int slot = paired ? kRowHeight - kNoticeRise : kRowHeight;
  if (rowSlot_->minimumHeight() != slot) rowSlot_->setFixedHeight(slot);
}

}  // namespace orva
