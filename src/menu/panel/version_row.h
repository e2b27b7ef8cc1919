#pragma once

#include <QWidget>

#include "menu/controls/mac_button.h"
#include "menu/controls/paragraph_text.h"
#include "menu/mac_menu_state.h"
#include "menu/panel/fitted_line.h"
#include "menu/panel/panel_context.h"

namespace orva {

// The running version and what the updater says about it, with "지금 업데이트" while a new copy
// can be put in place now.
class VersionRow final : public QWidget {
 public:
  // `context` must outlive the row.
  explicit VersionRow(const PanelContext& context, QWidget* parent = nullptr);

  void apply(const MacMenuState::AppVersion& version);

 private:
  FittedLine* title_;
  ParagraphText* line_;
  MacButton* updateNow_;
};

}  // namespace orva
