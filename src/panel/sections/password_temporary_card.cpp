#include "panel/sections/password_temporary_card.h"

#include "panel/sections/password_temporary_note.h"
#include "panel/sections/warning_note.h"

namespace orva {

PasswordTemporaryCard::PasswordTemporaryCard(const PanelContext& context, QWidget* parent)
    : box_(new PanelBox({.padding = QMargins(12, 12, 12, 12),
                         .cut = PaperCut::three,
                         .paper = &MacMenuPalette::paperWarn},
                        context.look, parent)) {
  box_->content().addWidget(passwordTemporaryNote(context));
}

PanelBox& PasswordTemporaryCard::widget() { return *box_; }

}  // namespace orva
