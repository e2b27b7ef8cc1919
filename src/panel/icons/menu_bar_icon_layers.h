#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "panel/icons/icon_artwork.h"
#include "panel/model/menu_bar_icon_kind.h"
#include "panel/model/menu_bar_icon_style.h"

namespace orva::MenuBarIcon {

// The two layers of a tray image: the lettering, drawn in the desktop's ink, and a badge over it
// in its own colours. Their names are the words the artwork files use.
enum class Layer { letters, badge };

std::string_view name(Layer layer);

// "menubar-<style>-<mark>-<layer>", e.g. "menubar-outline-check-badge".
std::string assetName(MenuBarIconStyle style, Mark mark, Layer layer);

// The artwork of one mark in one style.
struct Layers {
  IconArtwork letters;
  std::optional<IconArtwork> badge;  // none for the plain mark
};

// Loads the lettering, and the badge unless the mark is plain; missing artwork is empty.
Layers layers(Mark mark, MenuBarIconStyle style, const ArtworkLoader& load);

}  // namespace orva::MenuBarIcon
