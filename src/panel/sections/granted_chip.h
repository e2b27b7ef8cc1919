#pragma once

#include <QString>
#include <QWidget>

#include "panel/sections/panel_context.h"

namespace orva {

// A permission the computer has given: a green pen check and the permission's name, read by
// assistive technology as the name and "allowed".
class GrantedChip final : public QWidget {
 public:
  static constexpr double kCheckSize = 14;

  // `korean` is the name's key; `context` must outlive the chip.
  GrantedChip(const PanelContext& context, std::string_view korean, QWidget* parent = nullptr);
};

}  // namespace orva
