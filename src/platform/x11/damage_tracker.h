#pragma once

// For the code of platform/x11 only.

#include <xcb/xfixes.h>

#include <memory>
#include <variant>
#include <vector>

#include "platform/x11/screen_rect.h"
#include "platform/x11/x11_error.h"
#include "platform/x11/x_connection.h"

namespace orva::x11 {

// Follows which parts of the root window were drawn (XDamage). The server collects the damage;
// each look takes what it collected since the look before and starts collecting afresh, in one
// round trip: asking for the region and emptying it are one request, so nothing drawn in
// between is lost.
class DamageTracker {
 public:
  using MakeResult = std::variant<std::unique_ptr<DamageTracker>, X11Error>;

  // Fails without DAMAGE or XFIXES 2. The server counts the whole window as drawn at first.
  static MakeResult make(const XConnection& connection);
  ~DamageTracker();

  DamageTracker(const DamageTracker&) = delete;
  DamageTracker& operator=(const DamageTracker&) = delete;

  // Takes `event` when it is this damage's notice that something was drawn; false for any
  // other event. The server sends one when the damage stops being empty, so none has come since
  // the last ask() while nothing was drawn.
  bool noted(const xcb_generic_event_t& event);
  bool drawnSinceAsked() const { return drawn_; }

  // A look in two halves, so the caller can send other requests before it waits.
  xcb_xfixes_fetch_region_cookie_t ask();
  // The rectangles of the screen drawn since the previous look.
  std::variant<std::vector<ScreenRect>, X11Error> take(xcb_xfixes_fetch_region_cookie_t asked);

 private:
  DamageTracker(const XConnection& connection, std::uint32_t damage, xcb_xfixes_region_t region);

  const XConnection& connection_;
  const std::uint32_t damage_;
  const xcb_xfixes_region_t region_;
  const std::uint8_t firstEvent_;
  // The server counts the whole window as drawn at first.
  bool drawn_ = true;
};

}  // namespace orva::x11
