#pragma once

#include "panel/kit/vask_rgba.h"
#include "platform/appearance/color_scheme.h"

namespace orva {

// Every colour the panel paints with, by role. Views name a role, never a value, so that one
// switch of palette repaints the whole panel in the other scheme.
struct MacMenuPalette {
  VaskRGBA bg;
  VaskRGBA card;
  VaskRGBA text;
  VaskRGBA sub;
  VaskRGBA sep;
  VaskRGBA primaryBg;
  VaskRGBA primaryFg;
  VaskRGBA track;
  VaskRGBA green;
  VaskRGBA orange;
  VaskRGBA onOrange;
  VaskRGBA blue;
  VaskRGBA badgeBg;
  VaskRGBA badgeFg;
  VaskRGBA paperWarn;
  VaskRGBA ticket;
  VaskRGBA tileBlue;
  VaskRGBA onTileBlue;
  VaskRGBA tilePink;
  VaskRGBA onTilePink;
  VaskRGBA shadow;

  static const MacMenuPalette& light();
  static const MacMenuPalette& dark();
  // The dark palette for a dark desktop, the light one for anything else.
  static const MacMenuPalette& forScheme(ColorScheme scheme);

  bool operator==(const MacMenuPalette&) const = default;
};

// A role of the palette, for drawings whose caller picks the colour: the caller's choice then
// follows the palette in use instead of freezing one scheme's value.
using PaletteRole = VaskRGBA MacMenuPalette::*;

}  // namespace orva
