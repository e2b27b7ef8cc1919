#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "panel/icons/icon_artwork.h"
#include "panel/icons/menu_bar_icon_option.h"
#include "panel/kit/panel_look.h"
#include "panel/model/menu_bar_icon_kind.h"
#include "panel/model/menu_bar_icon_style.h"
#include "platform/text/texts.h"

namespace orva {

// The panel's choice of lettering for the tray icon: one option per style, outline then filled,
// side by side, each previewing the tray image of `kind`. Choosing only reports the choice; the
// panel shows it once its state says so.
class MenuBarIconPicker final : public QWidget {
 public:
  using Select = std::function<void(MenuBarIconStyle)>;

  static constexpr int kSpacing = 8;

  // `look` must outlive this; `load` is used while constructing only.
  MenuBarIconPicker(MenuBarIconStyle selected, MenuBarIcon::Kind kind, Select select,
                    const ArtworkLoader& load, const Texts& texts, const PanelLook& look,
                    QWidget* parent = nullptr);

  void setSelected(MenuBarIconStyle style);
  MenuBarIconStyle selected() const { return selected_; }

  // In the order shown.
  const std::array<MenuBarIconOption*, 2>& options() const { return options_; }

 private:
  Select select_;
  MenuBarIconStyle selected_;
  std::array<MenuBarIconOption*, 2> options_{};
};

}  // namespace orva
