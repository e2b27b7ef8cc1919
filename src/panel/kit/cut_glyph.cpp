#include "panel/kit/cut_glyph.h"

#include <QPainterPathStroker>
#include <QPolygonF>
#include <vector>

namespace orva {
namespace {

constexpr double kGlyphViewBox = 24;

// The outline of a pen line drawn `width` wide with round ends and corners: the part a cut
// removes.
QPainterPath penOutline(const QPainterPath& line, double width) {
  QPainterPathStroker stroker;
  stroker.setWidth(width);
  stroker.setCapStyle(Qt::RoundCap);
  stroker.setJoinStyle(Qt::RoundJoin);
  stroker.setMiterLimit(10);
  return stroker.createStroke(line);
}

std::vector<QPainterPath> subpaths(const QPainterPath& path) {
  std::vector<QPainterPath> pieces;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element element = path.elementAt(i);
    if (element.isMoveTo()) {
      pieces.emplace_back();
      pieces.back().moveTo(element);
    } else if (element.isLineTo()) {
      pieces.back().lineTo(element);
    } else if (element.isCurveTo()) {
      pieces.back().cubicTo(element, path.elementAt(i + 1), path.elementAt(i + 2));
      i += 2;
    }
  }
  return pieces;
}

// Positive for clockwise on screen (y grows downwards).
double signedArea(const QPainterPath& subpath) {
  const QPolygonF polygon = subpath.toFillPolygon();
  double twice = 0;
  for (int i = 0; i < polygon.size(); ++i) {
    const QPointF& a = polygon[i];
    const QPointF& b = polygon[(i + 1) % polygon.size()];
    twice += a.x() * b.y() - b.x() * a.y();
  }
  return twice / 2;
}

// Qt's boolean operations hand back holes turning the same way as their outlines, which only the
// even-odd rule reads as holes. The glyphs are filled by the non-zero rule: every outline turns
// clockwise and every hole, inside an odd number of other contours, the other way.
QPainterPath finished(const QPainterPath& cut) {
  const auto pieces = subpaths(cut);
  QPainterPath path;
  path.setFillRule(Qt::WindingFill);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const QPointF onPiece = pieces[i].elementAt(0);
    int depth = 0;
    for (std::size_t j = 0; j < pieces.size(); ++j) {
      if (j != i && pieces[j].contains(onPiece)) ++depth;
    }
    const bool hole = depth % 2 == 1;
    const bool clockwise = signedArea(pieces[i]) > 0;
    path.addPath(hole == clockwise ? pieces[i].toReversed() : pieces[i]);
  }
  return path;
}

// A disc with an equator and two meridians cut out. The equator's round ends reach past the
// disc, so its edge is cut through on both sides.
void buildGlobe(QPainterPath& path) {
  QPainterPath disc;
  disc.addEllipse(QRectF(2.4, 2.4, 19.2, 19.2));
  QPainterPath lines;
  lines.moveTo(3, 12);
  lines.lineTo(21, 12);
  lines.moveTo(12, 2.8);
  lines.cubicTo(15, 5.8, 15, 18.2, 12, 21.2);
  lines.moveTo(12, 2.8);
  lines.cubicTo(9, 5.8, 9, 18.2, 12, 21.2);
  path = finished(disc.subtracted(penOutline(lines, 1.5)));
}

// A slightly skewed handset with its screen cut out.
void buildPhone(QPainterPath& path) {
  QPainterPath body;
  body.moveTo(7, 2.3);
  body.lineTo(17.1, 2.8);
  body.lineTo(16.8, 21.8);
  body.lineTo(6.7, 21.5);
  body.closeSubpath();
  QPainterPath screen;
  screen.moveTo(8.8, 5.6);
  screen.lineTo(15.4, 5.9);
  screen.lineTo(15.2, 18.1);
  screen.lineTo(8.6, 17.9);
  screen.closeSubpath();
  path = finished(body.subtracted(screen));
}

// A disc with a short bar cut out.
void buildMinus(QPainterPath& path) {
  QPainterPath disc;
  disc.addEllipse(QRectF(3, 3, 18, 18));
  QPainterPath bar;
  bar.moveTo(7.8, 12);
  bar.lineTo(16.2, 12);
  path = finished(disc.subtracted(penOutline(bar, 2.2)));
}

}  // namespace

CutGlyph::CutGlyph(const ViewBoxShape& drawing)
    : viewBox_(drawing.viewBox()), path_(drawing.unitPath()) {}

const CutGlyph& CutGlyph::globe() {
  static const CutGlyph glyph(ViewBoxShape(kGlyphViewBox, buildGlobe));
  return glyph;
}

const CutGlyph& CutGlyph::phone() {
  static const CutGlyph glyph(ViewBoxShape(kGlyphViewBox, buildPhone));
  return glyph;
}

const CutGlyph& CutGlyph::minus() {
  static const CutGlyph glyph(ViewBoxShape(kGlyphViewBox, buildMinus));
  return glyph;
}

}  // namespace orva
