#pragma once

#include <QWidget>

#include "panel/model/mac_menu_state.h"
#include "panel/sections/panel_context.h"
#include "panel/sections/password_editing.h"

class QLineEdit;

namespace orva {

class MacButton;
class PasswordDisplay;

// The access password with "복사" and a "…" menu (a new password, or one of the user's own), or
// in its place the editor for one of the user's own. Compact under the QR code, large in the
// third step of pairing by password.
class PasswordRow final : public QWidget {
 public:
  // `context` and `editing` must outlive the row.
  PasswordRow(const PanelContext& context, PasswordEditing& editing, bool compact,
              QWidget* parent = nullptr);

  // Takes the snapshot's password; the editor and its caret are left as they are.
  void apply(const MacMenuState& state);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* buildDisplay(bool compact);
  QWidget* buildEditor();
  void showMenu();
  void save();
  // Brings the row in line with the editing state, which either row may have changed.
  void follow();

  const PanelContext* context_;
  PasswordEditing* editing_;
  QWidget* display_ = nullptr;
  PasswordDisplay* password_ = nullptr;
  QWidget* editor_ = nullptr;
  QLineEdit* field_ = nullptr;
  MacButton* save_ = nullptr;
};

}  // namespace orva
