#pragma once

#include <QPainter>
#include <QRectF>

#include "panel/kit/mac_menu_palette.h"
#include "panel/kit/paper_cut.h"

namespace orva {

// The piece of paper a card of the panel is written on, painted behind the card's content.
// A box a little inside the paper casts the shadow, so it shows mainly along the bottom edge
// and the paper's cut corners stay clean.
class PaperCard {
 public:
  PaperCard(PaperCut cut, PaletteRole paper) : cut_(cut), paper_(paper) {}

  // The box under the paper that casts its shadow, for content laid out in `content`.
  static QRectF shadowBox(const QRectF& content);

  void paintBehind(QPainter& painter, const QRectF& content, const MacMenuPalette& palette) const;

 private:
  PaperCut cut_;
  PaletteRole paper_;
};

}  // namespace orva
