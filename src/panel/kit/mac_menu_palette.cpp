/*
 * Holds the light and the dark palette as compile-time constants and hands out references to them,
 * so callers share one instance of each and the references stay valid for the whole run.
 */
#include "panel/kit/mac_menu_palette.h"

namespace orva {
namespace {

// Channels are given as 0 to 255 and opacity as a fraction, opaque unless stated.
constexpr VaskRGBA rgb(int red, int green, int blue, double opacity = 1) {
  return VaskRGBA::fromBytes(red, green, blue, opacity);
}

// Designated initialisers must keep the order in which the struct declares its fields. The sub and
// sep roles repeat the text colour at lower opacity, so a change to text has to be carried over to
// them by hand.
constexpr MacMenuPalette kLight{
    .bg = rgb(234, 223, 207),
    .card = rgb(251, 246, 236),
    .text = rgb(31, 29, 27),
    .sub = rgb(31, 29, 27, 0.7),
    .sep = rgb(31, 29, 27, 0.3),
    .primaryBg = rgb(31, 29, 27),
    .primaryFg = rgb(251, 246, 236),
    .track = rgb(213, 200, 179),
    .green = rgb(47, 148, 80),
    .orange = rgb(232, 115, 12),
    .onOrange = rgb(31, 29, 27),
    .blue = rgb(42, 91, 208),
    .badgeBg = rgb(232, 115, 12),
    .badgeFg = rgb(31, 29, 27),
    .paperWarn = rgb(252, 227, 197),
    .ticket = rgb(241, 230, 208),
    .tileBlue = rgb(42, 91, 208),
    .onTileBlue = rgb(251, 246, 236),
    .tilePink = rgb(242, 154, 184),
    .onTilePink = rgb(31, 29, 27),
    .shadow = rgb(70, 50, 25, 0.24),
};

// The inks on orange, pink and badge surfaces stay as dark as in the light palette, since those
// surfaces remain bright here.
constexpr MacMenuPalette kDark{
    .bg = rgb(29, 26, 23),
    .card = rgb(45, 41, 36),
    .text = rgb(244, 236, 221),
    .sub = rgb(244, 236, 221, 0.66),
    .sep = rgb(244, 236, 221, 0.26),
    .primaryBg = rgb(244, 236, 221),
    .primaryFg = rgb(31, 29, 27),
    .track = rgb(71, 64, 58),
    .green = rgb(87, 184, 112),
    .orange = rgb(240, 138, 44),
    .onOrange = rgb(31, 29, 27),
    .blue = rgb(126, 162, 242),
    .badgeBg = rgb(240, 138, 44),
    .badgeFg = rgb(31, 29, 27),
    .paperWarn = rgb(71, 48, 26),
    .ticket = rgb(37, 33, 29),
    .tileBlue = rgb(61, 107, 224),
    .onTileBlue = rgb(255, 255, 255),
    .tilePink = rgb(242, 154, 184),
    .onTilePink = rgb(31, 29, 27),
    .shadow = rgb(0, 0, 0, 0.55),
};

}  // namespace

const MacMenuPalette& MacMenuPalette::light() { return kLight; }

const MacMenuPalette& MacMenuPalette::dark() { return kDark; }

const MacMenuPalette& MacMenuPalette::forScheme(ColorScheme scheme) {
  return scheme == ColorScheme::dark ? kDark : kLight;
}

}  // namespace orva
