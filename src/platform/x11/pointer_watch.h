#pragma once

// For the code of platform/x11 only.

#include <xcb/xfixes.h>

#include <optional>
#include <variant>

#include "platform/x11/cursor_image.h"
#include "platform/x11/pointer_place.h"
#include "platform/x11/x11_error.h"
#include "platform/x11/x_connection.h"

namespace orva::x11 {

// The pointer's shape and place for a capture, as cheaply as each look allows. The server says
// when the shape changes (XFIXES cursor notices), so the shape's pixels are fetched only then;
// every other look asks only where the pointer is (PointerPlace), which on a still pointer was
// asked at the end of the look before. In two halves, so a caller can send other requests before
// it waits.
class PointerWatch {
 public:
  // Asks the server for notices of new shapes on `connection`, which must have required XFIXES.
  explicit PointerWatch(const XConnection& connection);

  PointerWatch(const PointerWatch&) = delete;
  PointerWatch& operator=(const PointerWatch&) = delete;

  // Takes `event` when it is a notice of a new shape or of a motion; false for any other event.
  bool noted(const xcb_generic_event_t& event);
  // The shape changed since it was last fetched, or it never was.
  bool shapeUnknown() const { return !shape_ || shapeChanged_; }
  // Whether the server says when the pointer changes at all: its shape always, its place only
  // with raw motion.
  bool toldOfChanges() const { return place_.hearsMotion(); }
  // The pointer changed shape, or a device moved it, since the last look.
  bool changedSinceLook() const { return shapeUnknown() || place_.movedSinceAskedAhead(); }

  struct Asked {
    std::optional<xcb_xfixes_get_cursor_image_cookie_t> image;
    std::optional<xcb_query_pointer_cookie_t> place;
  };
  Asked ask();
  // Throws the answers away unread, for a look that failed before it took them.
  void discard(const Asked& asked);
  // The pointer as the screen shows it; none while it is on another screen of the server.
  std::variant<std::optional<CursorImage>, X11Error> take(const Asked& asked);
  // At the end of a look that worked: the next look's question goes out now.
  void askAhead() { place_.askAhead(); }

 private:
  const XConnection& connection_;
  const std::uint8_t firstEvent_;
  PointerPlace place_;
  std::optional<CursorImage> shape_;  // the last shape fetched, at the place it was then
  bool shapeChanged_ = false;
};

}  // namespace orva::x11
