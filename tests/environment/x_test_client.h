#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "platform/x11/screen_rect.h"

namespace orva::x11::test {

// The X server the tests of this process share: an Xvfb of its own at 1920x1080, started on first
// use and named by DISPLAY from then on, so code that opens the default display reaches it too.
// Empty when Xvfb cannot start.
std::string sharedDisplay();

// What a test draws with: plain Xlib on a connection of its own.
class XTestClient {
 public:
  // An empty name means DISPLAY. Check connected() before anything else.
  explicit XTestClient(const std::string& displayName = {});
  ~XTestClient();
  XTestClient(const XTestClient&) = delete;
  XTestClient& operator=(const XTestClient&) = delete;

  bool connected() const { return display_ != nullptr; }
  ScreenRect screenBounds() const;

  // A window no window manager moves and that lies above ordinary ones, filled with `rgb`
  // (0xRRGGBB), mapped and on the screen when this returns. Destroyed with the client.
  Window paintWindow(ScreenRect bounds, std::uint32_t rgb);
  // Fills part of a window (in its own coordinates) and returns once the server has drawn it.
  void fill(Window window, ScreenRect part, std::uint32_t rgb);
  // Moves the pointer and returns once the server has moved it.
  void movePointer(ScreenPoint place);

  Display* display() const { return display_; }

 private:
  Display* display_ = nullptr;
  GC gc_ = nullptr;
};

}  // namespace orva::x11::test
