#pragma once

#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"
#include "panel/sections/panel_text.h"

namespace orva {

// The card of the logged-in phone: its name, what is sent and what became of the sound, the
// way back from screen fit while it is in force, and "연결 끊기". On the warning paper while the
// phone came from outside.
class ConnectionCard {
 public:
  ConnectionCard(const PanelContext& context, QWidget* parent);

  PanelBox& widget() { return *box_; }
  void apply(const MacMenuState& state);

 private:
  const PanelContext* context_;
  PanelBox* box_;
  PanelText* name_;
  PanelText* sound_;
  QWidget* restoreRow_;
};

}  // namespace orva
