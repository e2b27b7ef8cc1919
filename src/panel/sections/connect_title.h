#pragma once

#include <QWidget>

#include "panel/model/mac_menu_state.h"
#include "panel/sections/countdown_text.h"
#include "panel/sections/panel_context.h"

namespace orva {

class MacButton;
class PanelText;

// The pairing card's title. While a pairing window is open: the time it has left and "취소",
// which closes it. Otherwise "아이폰 연결하기", with the QR code's time left beside it while one
// is shown.
class ConnectTitle final : public QWidget {
 public:
  // `context` must outlive the title.
  explicit ConnectTitle(const PanelContext& context, QWidget* parent = nullptr);

  void apply(const MacMenuState& state);

  CountdownText& windowCountdown() { return *windowCountdown_; }
  CountdownText& qrCountdown() { return *qrCountdown_; }

 private:
  QWidget* windowRow(const PanelContext& context);
  QWidget* plainRow(const PanelContext& context);

  CountdownText* windowCountdown_ = nullptr;
  CountdownText* qrCountdown_ = nullptr;
  QWidget* windowRow_ = nullptr;
  QWidget* plainRow_ = nullptr;
};

}  // namespace orva
