/*
 * Reads both menu palettes' backgrounds and packs each into one integer.
 */
#include "panel_backgrounds.h"

#include <cmath>

#include "panel/kit/mac_menu_palette.h"

namespace orva::test {
namespace {

std::uint32_t rgbOf(const VaskRGBA& colour) {
  const auto byte = [](double component) {
    // Rounding makes 0.999 (254.745) 255, not 254; a component above 1 would spill into the
    // neighbouring channel.
    return static_cast<std::uint32_t>(std::lround(component * 255));
  };
  return byte(colour.r) << 16 | byte(colour.g) << 8 | byte(colour.b);
}

}  // namespace

PanelBackgrounds PanelBackgrounds::ofPalettes() {
  return {rgbOf(MacMenuPalette::light().bg), rgbOf(MacMenuPalette::dark().bg)};
}

}  // namespace orva::test
