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
  // Hidden where nothing on this desktop can grant the permission.
  void setAllowShown(bool shown);

 private:
  PanelBox* box_;
  QWidget* allow_ = nullptr;
};

}  // namespace orva
