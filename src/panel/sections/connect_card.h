#pragma once

#include <memory>

#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_box.h"
#include "panel/sections/panel_context.h"
#include "panel/sections/password_editing.h"

namespace orva {

class ConnectTitle;
class ParagraphText;
class PasswordRow;
class QRPasswordSection;
class QRSection;
class StepRow;
class WarningNote;

// The pairing card: a new phone pairs by the QR code from anywhere, or on the same Wi-Fi by
// choosing this computer in the phone's app and typing the password.
class ConnectCard {
 public:
  // Builds the card as a child of `parent`; `context` and `editing` must outlive it.
  ConnectCard(const PanelContext& context, PasswordEditing& editing, QWidget* parent);
  ~ConnectCard();
  ConnectCard(const ConnectCard&) = delete;
  ConnectCard& operator=(const ConnectCard&) = delete;

  PanelBox& widget();
  // Updates the card in place from a snapshot: nothing is built again, no focus is taken.
  void apply(const MacMenuState& state);

 private:
  void buildSteps(PasswordEditing& editing);

  const PanelContext* context_;
  PanelBox* box_;
  WarningNote* storeProblem_ = nullptr;
  WarningNote* temporaryNote_ = nullptr;
  ConnectTitle* title_ = nullptr;
  QRSection* qrSection_ = nullptr;
  std::unique_ptr<QRPasswordSection> qrPassword_;
  StepRow* sameWiFi_ = nullptr;
  StepRow* chooseThisComputer_ = nullptr;
  StepRow* typePassword_ = nullptr;
  PasswordRow* stepPassword_ = nullptr;
  ParagraphText* footnote_ = nullptr;
};

}  // namespace orva
