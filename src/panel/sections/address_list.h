#pragma once

#include <QWidget>
#include <vector>

#include "panel/kit/panel_look.h"
#include "panel/model/address_rows.h"
#include "panel/model/mac_menu_state.h"
#include "panel/sections/address_line.h"

class QVBoxLayout;

namespace orva {

// What a phone can be given by hand to reach this computer: the advertised name, then each
// address with the port.
class AddressList final : public QWidget {
 public:
  static constexpr int kSpacing = 3;

  // `look` must outlive the list.
  explicit AddressList(const PanelLook& look, QWidget* parent = nullptr);

  // The lines are reused in place; only a longer list adds lines.
  void apply(const MacMenuState& state);
  // The lines shown, top to bottom.
  std::vector<const AddressLine*> shownLines() const;

 private:
  const PanelLook* look_;
  QVBoxLayout* column_;
  std::vector<AddressLine*> lines_;
  std::vector<AddressRow> shown_;
};

}  // namespace orva
