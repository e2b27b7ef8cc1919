#pragma once

#include <array>

#include "menu/controls/paragraph_text.h"
#include "menu/mac_menu_state.h"
#include "menu/panel/panel_box.h"
#include "menu/panel/panel_context.h"
#include "menu/panel/permission_row_view.h"

namespace orva {

// The card that asks for the permissions the host still lacks, one row each, with what to do
// after allowing them.
class MissingPermissionsCard {
 public:
  MissingPermissionsCard(const PanelContext& context, QWidget* parent);

  PanelBox& widget() { return *box_; }
  void apply(const MacMenuState& state);

 private:
  const PanelContext* context_;
  PanelBox* box_;
  // One per kind of permission, in the card's order, shown while it is missing.
  std::array<PermissionRowView, 3> rows_;
  ParagraphText* note_;
};

}  // namespace orva
