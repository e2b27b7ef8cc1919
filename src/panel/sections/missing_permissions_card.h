#pragma once

#include <array>

#include "panel/controls/paragraph_text.h"
#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"
#include "panel/sections/permission_row_view.h"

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
