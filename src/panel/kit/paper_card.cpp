/*
 * Layers a card's background from the bottom up: the soft shadow, the crisp shadow, then the cut
 * paper over both.
 */
#include "panel/kit/paper_card.h"

#include <QPainterPath>

#include "panel/kit/cast_shadow.h"
#include "panel/kit/paper_shape.h"

namespace orva {
namespace {

// A soft shadow that lifts the paper, and a crisp one close under it that gives the edge.
const CastShadow kSoftShadow(2, QPointF(0, 1.5));
const CastShadow kCrispShadow(0, QPointF(0, 0.5));

}  // namespace

// Inset by 2 at the sides and 3 at the top but flush at the bottom: content of 100 by 50 at the
// origin gives a box from (2, 3) to (98, 50).
QRectF PaperCard::shadowBox(const QRectF& content) { return content.adjusted(2, 3, -2, 0); }

void PaperCard::paintBehind(QPainter& painter, const QRectF& content,
                            const MacMenuPalette& palette) const {
  const QColor paper = (palette.*paper_).color();
  const QRectF box = shadowBox(content);
  QPainterPath boxPath;
  boxPath.addRect(box);
  // fillPath takes its own brush and ignores the painter's pen, so this works before either is set
  // below.
  const auto fillBox = [&](QPainter& onto) { onto.fillPath(boxPath, paper); };
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  for (const CastShadow* shadow : {&kSoftShadow, &kCrispShadow}) {
    shadow->paint(painter, box, palette.shadow.color(), QStringLiteral("paper-card-box"), fillBox);
    fillBox(painter);
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(paper);
  painter.drawPath(PaperShape::of(cut_).pathIn(content));
  painter.restore();
}

}  // namespace orva
