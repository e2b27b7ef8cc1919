#pragma once

namespace orva {

// How large the QR code is shown in its tile. Every module covers the same whole number of
// device pixels, so no module is a pixel wider than its neighbour and a camera sees crisp
// edges: the largest such number that fits the tile, but never less than one (a code too large
// for the tile then overflows it and is clipped).
struct PairQRLayout {
  double edge = 0;          // the code's shown edge, in points
  int pixelsPerModule = 0;  // device pixels per module; 0 when there is no code

  // `side`: the tile's edge in points; `pixels`: the code's width in modules with its quiet
  // zone; `devicePixelRatio`: device pixels per point.
  static PairQRLayout of(double side, int pixels, double devicePixelRatio);
};

}  // namespace orva
