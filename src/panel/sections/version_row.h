#pragma once

#include <QWidget>

#include "panel/controls/mac_button.h"
#include "panel/controls/paragraph_text.h"
#include "panel/model/mac_menu_state.h"
#include "panel/sections/fitted_line.h"
#include "panel/sections/panel_context.h"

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
