#pragma once

#include "panel/kit/cut_glyph.h"
#include "panel/kit/mac_menu_palette.h"
#include "panel/sections/painted_piece.h"

namespace orva {

// A cut glyph of `size` in one colour of the palette, as a painted piece draws it: the phones'
// and the globe's marks.
PaintedPiece::Paint paintCutGlyph(const CutGlyph& glyph, double size, PaletteRole color);

}  // namespace orva
