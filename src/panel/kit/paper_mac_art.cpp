/*
 * Draws the computer as flat polygons and lines in a fixed 100 by 118 sheet, then maps that sheet
 * into the frame. The public paint step centres and tilts the frame, and hands the same drawing
 * routine first to the shadow and then to the panel's painter. The on state changes the screen,
 * the prompt, the small light and the name given to the shadow.
 */
#include "panel/kit/paper_mac_art.h"

#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <algorithm>
#include <initializer_list>

#include "panel/kit/cast_shadow.h"
#include "panel/kit/piece_frame.h"

namespace orva {
namespace {

QColor rgb(int red, int green, int blue) { return QColor(red, green, blue); }

const QColor kFoot = rgb(185, 172, 142);
const QColor kCase = rgb(241, 232, 211);
const QColor kSurround = rgb(214, 203, 177);
const QColor kScreenOn = rgb(31, 61, 45);
const QColor kScreenOff = rgb(42, 41, 39);
const QColor kPhosphor = rgb(155, 242, 190);
const QColor kSlot = rgb(58, 53, 46);
const QColor kVents = rgb(198, 187, 160);
const QColor kLightOn = rgb(87, 184, 112);
const QColor kLightOff = rgb(156, 148, 130);

void fillQuad(QPainter& painter, std::initializer_list<QPointF> corners, const QColor& color) {
  QPainterPath path;
  path.addPolygon(QPolygonF(QList<QPointF>(corners)));
  path.closeSubpath();
  painter.fillPath(path, color);
}

void fillRect(QPainter& painter, const QRectF& rect, const QColor& color) {
  QPainterPath path;
  path.addRect(rect);
  painter.fillPath(path, color);
}

// Leaves its pen set on the painter; the fills that follow use fillPath, which ignores it.
void strokeLines(QPainter& painter, std::initializer_list<QLineF> lines, const QPen& pen) {
  painter.setPen(pen);
  for (const auto& line : lines) painter.drawLine(line);
}

QPen linePen(const QColor& color, double width, Qt::PenCapStyle cap, Qt::PenJoinStyle join) {
  QPen pen(color, width, Qt::SolidLine, cap, join);
  pen.setMiterLimit(10);
  return pen;
}

}  // namespace

PaperMacArt::Placement PaperMacArt::placement(const QSizeF& canvas) {
  // The tighter side decides the scale. For the 46 by 54 frame, 54 / 118 is about 0.458 and 46 /
  // 100 is 0.46, so height wins and about 0.12 is left over on the left and right.
  const double scale = std::min(canvas.height() / kDrawingHeight, canvas.width() / kDrawingWidth);
  return {scale, QPointF((canvas.width() - kDrawingWidth * scale) / 2,
                         (canvas.height() - kDrawingHeight * scale) / 2)};
}

void PaperMacArt::paint(QPainter& painter, const QRectF& rect,
                        const MacMenuPalette& palette) const {
  static const CastShadow shadow(0.5, QPointF(0, 1.5));
  const QRectF frame = piece_frame::centred(rect, frameSize());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // The shadow turns with the cut-out: the whole thing lies tilted on the panel.
  piece_frame::rotateAboutCentre(painter, frame, kAngle);
  // The painter is already turned here, so the shadow's offset tilts with the art. The name must
  // differ between the two states because the callback draws a different picture for each.
  shadow.paint(painter, frame, palette.shadow.color(),
               on_ ? QStringLiteral("paper-mac-on") : QStringLiteral("paper-mac-off"),
               [&](QPainter& onto) { paintDrawing(onto, frame); });
  paintDrawing(painter, frame);
  painter.restore();
}

// Runs on the shadow's painter as well as the panel's, so it sets its own render hint and restores
// all it changes.
void PaperMacArt::paintDrawing(QPainter& painter, const QRectF& frame) const {
  const Placement place = placement(frame.size());
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // Translate before scale: the offset is in frame units and would shrink with the drawing if the
  // order were swapped.
  painter.translate(frame.topLeft() + place.offset);
  painter.scale(place.scale, place.scale);
  painter.setBrush(Qt::NoBrush);

  // The pieces go back to front. The case reaches down to about y 106 and hides the top of the
  // foot, which starts near 97; the surround lies on the case and the screen on the surround.
  fillQuad(painter, {{14, 97}, {86, 94}, {89, 114}, {13, 116}}, kFoot);
  fillQuad(painter, {{8, 4}, {91, 0}, {94, 103}, {6, 106}}, kCase);
  fillQuad(painter, {{17, 11}, {83, 9}, {85, 62}, {16, 64}}, kSurround);
  fillQuad(painter, {{22, 16}, {78, 14}, {80, 57}, {21, 59}}, on_ ? kScreenOn : kScreenOff);
  if (on_) {
    painter.setPen(linePen(kPhosphor, 2, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({{28, 23}, {32, 26.4}, {28, 29.8}}));
    fillRect(painter, QRectF(35, 22.8, 4.6, 7), kPhosphor);
    // The three text lines use a translucent copy, so the prompt sign and cursor stay the brighter
    // marks.
    QColor faint = kPhosphor;
    faint.setAlphaF(0.45f);
    strokeLines(painter, {{28, 37.5, 54, 37.5}, {28, 43, 63, 43}, {28, 48.5, 46, 48.5}},
                linePen(faint, 2.4, Qt::RoundCap, Qt::MiterJoin));
  }
  fillQuad(painter, {{17, 73}, {28, 72.6}, {28.3, 80}, {17.3, 80.3}}, kSurround);
  fillQuad(painter, {{53, 75}, {79, 74.4}, {79.2, 78.4}, {53.2, 78.8}}, kSlot);
  strokeLines(painter, {{17, 88.5, 32, 88.5}, {17, 92, 32, 92}, {17, 95.5, 32, 95.5}},
              linePen(kVents, 1.4, Qt::FlatCap, Qt::MiterJoin));
  fillRect(painter, QRectF(79.5, 89, 4, 4), on_ ? kLightOn : kLightOff);
  painter.restore();
}

}  // namespace orva
