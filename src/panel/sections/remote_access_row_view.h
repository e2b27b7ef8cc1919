#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "panel/model/mac_menu_state.h"
#include "panel/model/remote_access_row.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"

class QVBoxLayout;

namespace orva {

class MacSwitch;
class PaintedPiece;
class PanelText;
class RemoteAccessLineView;

// The card that switches access from outside on and off: a globe lit while it is on, the
// switch, and one or two lines on where access stands with at most one button for the likeliest
// fix. On the warning paper when the user should look.
class RemoteAccessRowView {
 public:
  // `context` must outlive the card; `showDetails` opens the details at their remote-access
  // block, for the "이유 보기" buttons.
  RemoteAccessRowView(const PanelContext& context, std::function<void()> showDetails,
                      QWidget* parent);

  PanelBox& widget() { return *box_; }
  void apply(const MacMenuState& state);

  MacSwitch& toggle() { return *switch_; }

 private:
  void lightGlobe(bool lit);
  RemoteAccessLineView* line(std::size_t index);

  const PanelContext* context_;
  std::function<void()> showDetails_;
  PanelBox* box_;
  PaintedPiece* globe_;
  PanelText* title_;
  MacSwitch* switch_;
  QVBoxLayout* lineColumn_;
  // Made as more lines are needed than ever before, then only shown, hidden and changed.
  std::vector<RemoteAccessLineView*> lines_;
  std::optional<bool> globeLit_;
};

}  // namespace orva
