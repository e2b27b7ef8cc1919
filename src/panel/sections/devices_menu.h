#pragma once

#include <QWidget>

#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_context.h"

namespace orva {

class MacButton;

// "모두 지우기" beside the registered phones' title, only while two or more are registered: its
// menu forgets them all. Choosing the menu's one item is the confirmation.
class DevicesMenu final : public QWidget {
 public:
  // `context` must outlive the menu.
  explicit DevicesMenu(const PanelContext& context, QWidget* parent = nullptr);

  void apply(const MacMenuState& state);

 private:
  void showMenu() const;

  const PanelContext* context_;
  MacButton* button_;
};

}  // namespace orva
