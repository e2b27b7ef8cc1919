/*
 * Wraps a cut glyph in a paint callback that holds its own view, so it can be called long after
 * this function returns.
 */
#include "panel/sections/cut_glyph_paint.h"

#include "panel/kit/cut_glyph_view.h"

namespace orva {

PaintedPiece::Paint paintCutGlyph(const CutGlyph& glyph, double size, PaletteRole color) {
  return [view = CutGlyphView(glyph, size, color)](QPainter& painter, const QRectF& frame,
                                                   const MacMenuPalette& palette) {
    view.paint(painter, frame, palette);
  };
}

}  // namespace orva
