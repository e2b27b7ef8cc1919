#pragma once

#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"

namespace orva {

class PanelText;
class ParagraphText;

// The card that counts the registered phones and offers to register another, with a short
// notice under the count right after a phone was registered.
class IPhonesRow {
 public:
  static constexpr int kRowHeight = 44;

  // `context` must outlive the card.
  IPhonesRow(const PanelContext& context, QWidget* parent);

  PanelBox& widget() { return *box_; }
  void apply(const MacMenuState& state);

 private:
  void showNotice(const std::optional<MacMenuState::JustPaired>& paired);

  const PanelContext* context_;
  PanelBox* box_;
  // Holds the 44-point row; 4 points shorter while the notice shows.
  QWidget* rowSlot_;
  PanelText* count_;
  QWidget* notice_;
  PanelText* pairedName_;
  ParagraphText* outsideNote_;
};

}  // namespace orva
