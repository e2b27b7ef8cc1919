#pragma once

#include <QWidget>

#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_context.h"

namespace orva {

class PairQRCode;

// The QR code of the open QR window, covered while a phone is registering with it. Without a
// window, an empty dashed ticket of the same size, which offers a new code once the last one
// ran out.
class QRTile final : public QWidget {
 public:
  static constexpr double kSide = 196;

  // `context` must outlive the tile.
  explicit QRTile(const PanelContext& context, QWidget* parent = nullptr);

  void apply(const MacMenuState& state);

  PairQRCode& code() { return *code_; }

 private:
  QWidget* cover(const PanelContext& context);
  QWidget* emptyTicket(const PanelContext& context);

  PairQRCode* code_ = nullptr;
  QWidget* cover_ = nullptr;
  QWidget* emptyTicket_ = nullptr;
  QWidget* expiry_ = nullptr;
};

}  // namespace orva
