/*
 * Paints the paper tile and then the phone glyph under one rotation, so the two tilt together.
 */
#include "panel/kit/paper_phone_tile.h"

#include "panel/kit/cut_glyph.h"
#include "panel/kit/cut_glyph_view.h"
#include "panel/kit/paper_shape.h"
#include "panel/kit/piece_frame.h"

namespace orva {

void PaperPhoneTile::paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) {
  // The fixed offsets are all zero, so the irregular corners scale with the tile: in the 36-point
  // frame the first corner sits 1.44 in from the left and 2.16 down.
  static const PaperShape tile(
      {{0.04, 0, 0.06, 0}, {0.98, 0, 0, 0}, {1, 0, 0.95, 0}, {0, 0, 1, 0}});
  const QRectF frame = piece_frame::centred(rect, frameSize());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  piece_frame::rotateAboutCentre(painter, frame, kAngle);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.primaryBg.color());
  painter.drawPath(tile.pathIn(frame));
  CutGlyphView(CutGlyph::phone(), 22, &MacMenuPalette::primaryFg).paint(painter, frame, palette);
  painter.restore();
}

}  // namespace orva
