#pragma once

#include <QColor>

namespace orva {

// One colour of the panel: sRGB components and alpha, each 0..1. Kept as plain numbers so the
// palettes are compile-time constants and compare exactly; becomes a QColor only where painted.
struct VaskRGBA {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;

  // The palettes are written in 8-bit sRGB, with an opacity where a colour is translucent.
  static constexpr VaskRGBA fromBytes(int red, int green, int blue, double opacity = 1) {
    return {red / 255.0, green / 255.0, blue / 255.0, opacity};
  }

  // `opacity` multiplies the colour's own alpha, for a translucent use of an opaque role.
  QColor color(double opacity = 1) const;

  bool operator==(const VaskRGBA&) const = default;
};

}  // namespace orva
