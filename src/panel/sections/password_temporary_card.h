#pragma once

#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"

namespace orva {

// The warning that the password shown is a temporary one, on a card of its own where no pairing
// card stands to hold it.
class PasswordTemporaryCard {
 public:
  PasswordTemporaryCard(const PanelContext& context, QWidget* parent);

  PanelBox& widget();

 private:
  PanelBox* box_;
};

}  // namespace orva
