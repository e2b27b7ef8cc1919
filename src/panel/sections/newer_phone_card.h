#pragma once

#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"

namespace orva {

// The warning card while a phone runs a newer app than this computer: it asks for the new
// version and offers its download page.
class NewerPhoneCard {
 public:
  static constexpr int kMinimumHeight = 44;

  NewerPhoneCard(const PanelContext& context, QWidget* parent);

  PanelBox& widget() { return *box_; }

 private:
  PanelBox* box_;
};

}  // namespace orva
