#pragma once

#include "panel/kit/view_box_shape.h"

namespace orva {

// The open pen lines the panel strokes (rather than fills), in a 16-unit view box. Cheap enough
// to build again for every paint.
struct PenStroke {
  static const ViewBoxShape check;
  static const ViewBoxShape tick;
  static const ViewBoxShape triangle;
  // The bar and, as a separate piece, a stub that the round cap turns into the dot.
  static const ViewBoxShape exclamation;
};

}  // namespace orva
