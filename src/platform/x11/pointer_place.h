#pragma once

// For the code of platform/x11 only.

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <variant>

#include "platform/x11/screen_rect.h"
#include "platform/x11/x11_error.h"
#include "platform/x11/x_connection.h"

namespace orva::x11 {

// Where the pointer is, for someone who asks many times a second, without waiting for the server
// while the pointer stands still. Every answer taken leaves the next question with the server
// (`askAhead`), so by the next look its answer is already here; the look takes it unless a device
// moved the pointer since (XInput 2 raw motion, which the server sends for a mouse, a touchpad
// and synthetic XTEST input alike), and only then asks again and waits. A pointer moved by a
// program's warp alone sends no motion: it is seen one look late. Without XInput 2.2 every look
// asks and waits.
class PointerPlace {
 public:
  // Asks the server for raw motion on `connection`, when it speaks XInput 2.2.
  explicit PointerPlace(const XConnection& connection);
  ~PointerPlace();

  PointerPlace(const PointerPlace&) = delete;
  PointerPlace& operator=(const PointerPlace&) = delete;

  // Takes `event` when it says a device moved the pointer; false for any other event.
  bool noted(const xcb_generic_event_t& event);

  // The question of this look: the one asked ahead while it still holds, else a new one.
  xcb_query_pointer_cookie_t ask();
  // Throws the answer away unread, for a look that failed before it took it.
  void discard(xcb_query_pointer_cookie_t asked);
  // The pointer's place in root-window pixels; none while it is on another screen.
  std::variant<std::optional<ScreenPoint>, X11Error> take(xcb_query_pointer_cookie_t asked);

  // Sends the next look's question now, so its answer waits in the socket.
  void askAhead();
  // For a look that learns the place another way.
  void forgetAhead();

  // Whether raw motion tells this watch when the pointer moved.
  bool hearsMotion() const { return inputOpcode_.has_value(); }
  // A device moved the pointer since the question asked ahead went out.
  bool movedSinceAskedAhead() const { return movedSinceAhead_; }

 private:
  bool aheadHolds() const { return ahead_ && !movedSinceAhead_; }

  const XConnection& connection_;
  std::optional<std::uint8_t> inputOpcode_;  // XInput's, once raw motion is selected
  std::optional<xcb_query_pointer_cookie_t> ahead_;
  bool movedSinceAhead_ = false;
};

}  // namespace orva::x11
