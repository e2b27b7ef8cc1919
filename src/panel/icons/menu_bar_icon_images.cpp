/*
 * Makes an icon with its description for each style and kind in the constructor; after that the
 * map is only read.
 */
#include "panel/icons/menu_bar_icon_images.h"

#include "panel/icons/menu_bar_icon_layers.h"

namespace orva {

MenuBarIconImages::MenuBarIconImages(const ArtworkLoader& load, const Texts& texts,
                                     MenuBarIconEngine::CurrentScheme scheme) {
  for (const MenuBarIconStyle style : kAllMenuBarIconStyles) {
    for (const MenuBarIcon::Kind kind : MenuBarIcon::kAllKinds) {
      // Each engine takes over its own layers but gets a copy of `scheme`, which the later rounds
      // still need.
      auto layers = MenuBarIcon::layers(MenuBarIcon::mark(kind), style, load);
      // QIcon owns the engine from here on.
      QIcon icon(new MenuBarIconEngine(std::move(layers), scheme));
      images_.emplace(std::pair(kind, style), Image{std::move(icon), description(kind, texts)});
    }
  }
}

// The reference stays good as long as this object lives, because the map does not change after
// construction. A pair that is not in it makes at() throw.
const MenuBarIconImages::Image& MenuBarIconImages::image(MenuBarIcon::Kind kind,
                                                         MenuBarIconStyle style) const {
  // Every pair was made in the constructor.
  return images_.at(std::pair(kind, style));
}

std::string MenuBarIconImages::description(MenuBarIcon::Kind kind, const Texts& texts) {
  return "ORVA · " + MenuBarIcon::title(kind, texts);
}

}  // namespace orva
