#include "panel/kit/vask_rgba.h"

namespace orva {

// The product must stay within 0..1 for a valid colour; 0.5 at opacity 0.5 gives 0.25.
QColor VaskRGBA::color(double opacity) const {
  return QColor::fromRgbF(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                          static_cast<float>(a * opacity));
}

}  // namespace orva
