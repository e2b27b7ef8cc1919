/*
 * Builds artwork names from a style, a mark and a layer, and loads the artwork under those names
 * through the caller's loader.
 */
#include "panel/icons/menu_bar_icon_layers.h"

namespace orva::MenuBarIcon {

std::string_view name(Layer layer) {
  switch (layer) {
    case Layer::letters: return "letters";
    case Layer::badge: return "badge";
  }
  return "letters";
}

std::string assetName(MenuBarIconStyle style, Mark mark, Layer layer) {
  std::string asset = "menubar-";
  asset += storedValue(style);
  asset += '-';
  asset += name(mark);
  asset += '-';
  asset += name(layer);
  return asset;
}

Layers layers(Mark mark, MenuBarIconStyle style, const ArtworkLoader& load) {
  Layers result{load(assetName(style, mark, Layer::letters)), std::nullopt};
  // A badge whose artwork is missing is still set, holding empty artwork; nullopt stands for the
  // plain mark alone.
  if (mark != Mark::plain) result.badge = load(assetName(style, mark, Layer::badge));
  return result;
}

}  // namespace orva::MenuBarIcon
