#pragma once

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QSizeF>

#include "panel/kit/mac_menu_palette.h"

namespace orva {

// A numbered step as a small tilted paper tile with a bold italic digit. Successive steps take
// turns through three looks, so a list of steps reads as stuck on by hand.
class NumberTile {
 public:
  struct Look {
    PaletteRole paper;
    PaletteRole ink;
    double angle;  // degrees, clockwise on screen

    bool operator==(const Look&) const = default;
  };

  explicit NumberTile(int number) : number_(number) {}

  // 1, 4, 7... the first look; 2, 5... the second; 3, 6... the third. Numbers below 1 have no
  // place in the cycle and take the first.
  static Look lookFor(int number);

  static QSizeF frameSize() { return {20, 20}; }
  static const QFont& digitFont();
  // The digit font's cap height, measured once; Rockwell's when the face is missing.
  static double digitCapHeight();

  // In a frame of frameSize() centred in `rect`.
  void paint(QPainter& painter, const QRectF& rect, const MacMenuPalette& palette) const;

 private:
  int number_;
};

}  // namespace orva
