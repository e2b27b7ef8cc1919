#pragma once

#include <QWidget>

#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_context.h"

namespace orva {

class QRTile;

// The QR code with what to do with it: scan it with the phone's camera, from any network.
class QRSection final : public QWidget {
 public:
  // `context` must outlive the section.
  explicit QRSection(const PanelContext& context, QWidget* parent = nullptr);

  void apply(const MacMenuState& state);

  QRTile& tile() { return *tile_; }

 private:
  QRTile* tile_ = nullptr;
};

}  // namespace orva
