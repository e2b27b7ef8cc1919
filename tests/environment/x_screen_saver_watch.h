#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <string>

namespace orva::x11::test {

// Another client of an X server, as the user's own settings would be: it sets the server's
// screen saver timeout and watches whether the saver has started. The saver's timer is the
// server's, so watching it takes real time.
class XScreenSaverWatch {
 public:
  explicit XScreenSaverWatch(const std::string& displayName);
  ~XScreenSaverWatch();
  XScreenSaverWatch(const XScreenSaverWatch&) = delete;
  XScreenSaverWatch& operator=(const XScreenSaverWatch&) = delete;

  // Check this before anything else.
  bool connected() const;

  // The saver starts after `timeout` without input (what `xset s` sets); idle time counts from
  // now.
  void startAfterIdle(std::chrono::seconds timeout);

  // The server says its screen saver is on.
  bool isOn();
  // Asks every 50 ms; false as soon as the saver is on.
  bool staysOffFor(std::chrono::milliseconds span);
  // Asks every 50 ms; false when the saver is still off after `patience`.
  bool turnsOnWithin(std::chrono::milliseconds patience);

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_NONE;
};

}  // namespace orva::x11::test
