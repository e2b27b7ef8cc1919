#pragma once

#include "menu/panel/panel_box.h"
#include "menu/panel/panel_context.h"
#include "menu/permission_rows.h"

namespace orva {

// One permission the host lacks: the warning badge, its name and what it is for, and
// "허용하기", which asks for it.
class PermissionRowView {
 public:
  PermissionRowView(const PanelContext& context, const PermissionRow& row, QWidget* parent);

  PanelBox& widget() { return *box_; }

 private:
  PanelBox* box_;
};

}  // namespace orva
