#include "panel/sections/qr_password_section.h"

#include "panel/controls/control_fonts.h"
#include "panel/controls/line_box.h"
#include "panel/sections/panel_text.h"
#include "panel/sections/password_row.h"

namespace orva {

QRPasswordSection::QRPasswordSection(const PanelContext& context, PasswordEditing& editing,
                                     QWidget* parent)
    : context_(&context),
      box_(new PanelBox({.spacing = 2, .padding = QMargins(0, 10, 0, 0), .cutLine = true},
                        context.look, parent)),
      listName_(new PanelText(
          {}, {.font = systemFont(11), .colorRole = &MacMenuPalette::sub, .elide = Qt::ElideMiddle},
          context.look)),
      password_(new PasswordRow(context, editing, true)) {
  auto& column = box_->content();
  auto* headline = new PanelText(context.text("같은 Wi-Fi라면 비밀번호로도 등록돼요"),
                                 {.font = systemFont(12, 600)}, context.look);
  column.addWidget(new LineBox(17, headline));
  column.addWidget(listName_);
  column.addWidget(password_);
}

void QRPasswordSection::apply(const MacMenuState& state) {
  listName_->setText(context_->format("목록에 보이는 이름: %@", {std::string_view(state.macName)}));
  password_->apply(state);
}

}  // namespace orva
