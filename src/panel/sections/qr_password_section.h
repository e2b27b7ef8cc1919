#pragma once

#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"
#include "panel/sections/password_editing.h"

namespace orva {

class PanelText;
class PasswordRow;

// Under the QR code, past a cut line: on the same Wi-Fi a phone may register with the password
// too, choosing this computer by the name it sees in its list.
class QRPasswordSection {
 public:
  // Builds the section as a child of `parent`; `context` and `editing` must outlive it.
  QRPasswordSection(const PanelContext& context, PasswordEditing& editing, QWidget* parent);

  PanelBox& widget() { return *box_; }
  void apply(const MacMenuState& state);

 private:
  const PanelContext* context_;
  PanelBox* box_;
  PanelText* listName_;
  PasswordRow* password_;
};

}  // namespace orva
