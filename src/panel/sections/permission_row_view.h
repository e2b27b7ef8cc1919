#pragma once

#include "panel/model/permission_rows.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"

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
