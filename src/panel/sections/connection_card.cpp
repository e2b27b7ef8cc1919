/*
 * Lays out the connected phone's card as one row: the phone picture, a column of texts and the
 * disconnect button. The widgets are made once in the constructor, and a snapshot then changes
 * only the paper, the texts and whether the restore row shows. Clicks go out through the context's
 * actions and change nothing here themselves; the card follows when a later snapshot says so.
 */
#include "panel/sections/connection_card.h"

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/controls/mac_button.h"
#include "panel/kit/paper_phone_tile.h"
#include "panel/model/sound_line.h"
#include "panel/sections/painted_piece.h"

namespace orva {
namespace {

// `action` picks which callback of the actions to run. It is looked up at the click, not copied
// here, so a callback replaced later is the one that runs, and the context must outlive the
// button.
MacButton* button(const PanelContext& context, std::string_view title, MacButtonKind kind,
                  std::function<void()> MacMenuActions::*action) {
  auto* made = new MacButton(context.text(title), kind, context.look);
  QObject::connect(made, &QAbstractButton::clicked,
                   [actions = &context.actions, action] { (actions->*action)(); });
  return made;
}

}  // namespace

ConnectionCard::ConnectionCard(const PanelContext& context, QWidget* parent)
    : context_(&context),
      box_(new PanelBox({.direction = QBoxLayout::LeftToRight,
                         .spacing = 10,
                         .padding = QMargins(12, 12, 12, 12),
                         .cut = PaperCut::three},
                        context.look, parent)),
      name_(new PanelText({}, {.font = systemFont(13, 700)}, context.look)),
      sound_(new PanelText(
          {}, {.font = systemFont(11), .colorRole = &MacMenuPalette::sub, .maxLines = 2},
          context.look)),
      restoreRow_(new QWidget) {
  auto* restoreLayout = new QHBoxLayout(restoreRow_);
  restoreLayout->setContentsMargins(0, 2, 0, 0);
  restoreLayout->setSpacing(6);
  restoreLayout->addWidget(new PanelText(context.text("화면을 기기 모양에 맞춤"),
                                         {.font = systemFont(11),
                                          .colorRole = &MacMenuPalette::sub,
                                          .maxLines = PanelText::kWhole},
                                         context.look),
                           1, Qt::AlignVCenter);
  restoreLayout->addWidget(
      button(context, "원래대로", MacButtonKind::chip, &MacMenuActions::restoreScreen), 0,
      Qt::AlignVCenter);
  // An explicit hide outlasts the showing of the card, so the row stays away until a snapshot
  // reports a fitted screen.
  restoreRow_->hide();

  auto* words = new QWidget;
  auto* column = new QVBoxLayout(words);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(new LineBox(18, name_));
  column->addWidget(sound_);
  column->addWidget(restoreRow_);

  auto& row = box_->content();
  row.addWidget(new PaintedPiece(PaperPhoneTile::frameSize(), &PaperPhoneTile::paint, context.look),
                0, Qt::AlignVCenter);
  row.addWidget(words, 1, Qt::AlignVCenter);
  // Comes on top of the row's own spacing of 10, so the button stands 18 from the words.
  row.addSpacing(8);
  row.addWidget(
      button(context, "연결 끊기", MacButtonKind::primary, &MacMenuActions::disconnectClient), 0,
      Qt::AlignVCenter);
}

void ConnectionCard::apply(const MacMenuState& state) {
  box_->setPaper(state.connectedFromOutside ? &MacMenuPalette::paperWarn : &MacMenuPalette::card);
  // Without a client the name is emptied, so the previous phone's does not linger.
  name_->setText(QString::fromStdString(state.connectedClient.value_or("")));
  sound_->setText(QString::fromStdString(soundLine(state, context_->texts.table())));
  restoreRow_->setVisible(state.screenFitted);
}

}  // namespace orva
