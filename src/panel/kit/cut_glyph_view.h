#pragma once

#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include "panel/kit/cut_glyph.h"
#include "panel/kit/mac_menu_palette.h"

namespace orva {

// A cut glyph filled in one colour of the palette, in a square frame of `size` centred in the
// rectangle it is painted into.
class CutGlyphView {
 public:
  CutGlyphView(const CutGlyph& glyph, double size, PaletteRole color)
      : glyph_(&glyph), size_(size), color_(color) {}

  QSizeF frameSize() const { return {size_, size_}; }
  void paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) const;

 private:
  const CutGlyph* glyph_;
  double size_;
  PaletteRole color_;
};

}  // namespace orva
