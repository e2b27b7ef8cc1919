#pragma once

#include <optional>

#include "panel/kit/mac_menu_palette.h"
#include "platform/appearance/color_scheme.h"

namespace orva {

// The one choice of palette for a whole panel. The panel's root owns it and every view paints
// with its palette, so a change of the desktop's scheme reaches all of them at once.
class PanelLook {
 public:
  // No scheme chosen yet: the panel paints dark until it hears the desktop's preference.
  PanelLook() = default;
  explicit PanelLook(ColorScheme scheme) : scheme_(scheme) {}

  void choose(ColorScheme scheme) { scheme_ = scheme; }
  std::optional<ColorScheme> scheme() const { return scheme_; }

  const MacMenuPalette& palette() const;

 private:
  std::optional<ColorScheme> scheme_;
};

}  // namespace orva
