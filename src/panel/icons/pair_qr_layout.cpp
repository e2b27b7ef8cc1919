#include "panel/icons/pair_qr_layout.h"

#include <algorithm>
#include <cmath>

namespace orva {

PairQRLayout PairQRLayout::of(double side, int pixels, double devicePixelRatio) {
  if (pixels < 1) return {side, 0};
  const double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
  // The small allowance keeps an exact fit (300 / 75) from rounding down to one less.
  const int factor = std::max(1, static_cast<int>(std::floor(side * ratio / pixels + 1e-9)));
  return {factor * pixels / ratio, factor};
}

}  // namespace orva
