/*
 * Paints the disc and globe through one helper, first as the source of the shadow and then on the
 * panel itself, so both share one outline.
 */
#include "panel/kit/outside_sticker.h"

#include "panel/kit/cast_shadow.h"
#include "panel/kit/cut_glyph.h"
#include "panel/kit/cut_glyph_view.h"
#include "panel/kit/piece_frame.h"

namespace orva {
namespace {

void paintTurned(QPainter& painter, const QRectF& frame, const MacMenuPalette& palette) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The turn happens in here, inside the save and restore, so the caller's painter stays upright
  // and the shadow's 1.5 offset points straight down instead of 9 degrees off.
  piece_frame::rotateAboutCentre(painter, frame, OutsideSticker::kAngle);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette.badgeBg.color());
  painter.drawEllipse(frame);
  CutGlyphView(CutGlyph::globe(), 19, &MacMenuPalette::badgeFg).paint(painter, frame, palette);
  painter.restore();
}

}  // namespace

void OutsideSticker::paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) {
  static const CastShadow shadow(1, QPointF(0, 1.5));
  const QRectF frame = piece_frame::centred(rect, frameSize());
  // Cast from the sticker as turned, in the panel's own axes.
  shadow.paint(painter, frame, palette.shadow.color(), QStringLiteral("outside-sticker"),
               [&](QPainter& onto) { paintTurned(onto, frame, palette); });
  // Painted after the shadow so that the sticker covers it.
  paintTurned(painter, frame, palette);
}

}  // namespace orva
