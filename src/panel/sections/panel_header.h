#pragma once

#include "panel/model/mac_menu_state.h"
#include "panel/sections/painted_piece.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"
#include "panel/sections/panel_text.h"

namespace orva {

// The panel's first row: the little computer (lit while a phone is connected), the title, the
// status line with its coloured dot, and the globe sticker while the phone came from outside.
class PanelHeader {
 public:
  PanelHeader(const PanelContext& context, QWidget* parent);

  PanelBox& widget() { return *box_; }
  void apply(const MacMenuState& state);

  // The dot's colour for a phase: green with a phone, orange when the user is needed, blue
  // while waiting.
  static PaletteRole dotColor(const MenuPhase& phase);

 private:
  const PanelContext* context_;
  PanelBox* box_;
  PaintedPiece* mac_;
  PaintedPiece* dot_;
  PanelText* status_;
  PaintedPiece* sticker_;
  bool macOn_ = false;
  PaletteRole dotRole_ = nullptr;
};

}  // namespace orva
