/*
 * Gives the tests of one process a common X server and a plain Xlib client to draw on it.
 * sharedDisplay() puts the server's name in DISPLAY, so it has to run before a client built with
 * an empty name can reach that server. The calls that draw or move the pointer end in XSync, which
 * waits until the server has handled the request.
 */
#include "environment/x_test_client.h"

#include <X11/Xutil.h>

#include <cstdlib>

#include "environment/private_x_server.h"

namespace orva::x11::test {

std::string sharedDisplay() {
  // Left to the process's end, where the kernel stops it along with the test.
  static auto* const server = [] {
    // The static's initializer runs once, even with several threads calling; later calls just read
    // the name.
    auto* started = new PrivateXServer(1920, 1080);
    if (!started->displayName().empty()) ::setenv("DISPLAY", started->displayName().c_str(), 1);
    return started;
  }();
  return server->displayName();
}

XTestClient::XTestClient(const std::string& displayName)
    : display_(XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str())) {
  // Without a connection gc_ stays null too, and the destructor then has nothing to free.
  if (display_) gc_ = XCreateGC(display_, DefaultRootWindow(display_), 0, nullptr);
}

XTestClient::~XTestClient() {
  if (!display_) return;
  XFreeGC(display_, gc_);
  XCloseDisplay(display_);
}

ScreenRect XTestClient::screenBounds() const {
  const int screen = DefaultScreen(display_);
  return {0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
}

Window XTestClient::paintWindow(ScreenRect bounds, std::uint32_t rgb) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = rgb;
  const Window window = XCreateWindow(
      display_, DefaultRootWindow(display_), bounds.x, bounds.y,
      static_cast<unsigned>(bounds.width), static_cast<unsigned>(bounds.height), 0, CopyFromParent,
      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(display_, window);
  XSync(display_, False);
  return window;
}

void XTestClient::fill(Window window, ScreenRect part, std::uint32_t rgb) {
  XSetForeground(display_, gc_, rgb);
  XFillRectangle(display_, window, gc_, part.x, part.y, static_cast<unsigned>(part.width),
                 static_cast<unsigned>(part.height));
  XSync(display_, False);
}

void XTestClient::movePointer(ScreenPoint place) {
  // With None as the source window the move is absolute, so `place` is in root window coordinates.
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, place.x, place.y);
  XSync(display_, False);
}

}  // namespace orva::x11::test
