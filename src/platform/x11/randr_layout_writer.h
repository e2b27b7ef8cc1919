#pragma once

#include <optional>

#include "platform/x11/randr_layout.h"
#include "platform/x11/randr_state.h"
#include "platform/x11/x11_error.h"

namespace orva::x11 {

class XConnection;

// Puts a layout in place over the screen as `now` holds it, in the order RandR allows: the
// screen grown to hold the CRTCs both where they are and where they go, the transforms, the CRTCs
// (the ones going off first), the screen at its final size, the client monitors, the primary.
// The caller holds the server grab.
class RandrLayoutWriter {
 public:
  struct Outcome {
    std::optional<X11Error> failure;  // the first refusal; nothing after it was tried
    bool transformRefused = false;    // the driver cannot scale: shown unscaled instead
  };

  static Outcome apply(const XConnection& connection, const RandrState& now,
                       const RandrLayout& layout);
};

}  // namespace orva::x11
