#pragma once

#include <QWidget>

#include "panel/controls/mac_checkbox.h"
#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"

namespace orva {

// The panel's last row: launch at login and "종료", and while the system has not turned on the
// login item that was asked for, a note with the way to its settings.
class PanelFooter {
 public:
  PanelFooter(const PanelContext& context, QWidget* parent);

  PanelBox& widget() { return *box_; }
  // The box shows what the system reports, not the last click.
  void apply(const MacMenuState& state);

 private:
  PanelBox* box_;
  MacCheckbox* launchAtLogin_;
  QWidget* problem_;
};

}  // namespace orva
