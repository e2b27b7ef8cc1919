#include "panel/sections/password_temporary_note.h"

#include "panel/sections/warning_note.h"

namespace orva {

WarningNote* passwordTemporaryNote(const PanelContext& context, QWidget* parent) {
  return new WarningNote(context.text("저장된 비밀번호를 읽지 못해 지금은 임시 비밀번호를 보여 "
                                      "드려요. ORVA for Mac을 종료했다 다시 열어 주세요."),
                         context.look, parent);
}

}  // namespace orva
