#pragma once

// For the code of platform/x11 only: the rest of the program sees the plain types of the x11
// headers and never an xcb one.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/x11/x11_error.h"

namespace orva::x11 {

// xcb hands out replies and events in malloc'ed memory that the caller frees.
struct FreeWithFree {
  void operator()(void* memory) const { std::free(memory); }
};
template <class T>
using XReply = std::unique_ptr<T, FreeWithFree>;
using XEvent = XReply<xcb_generic_event_t>;

// One connection to the X server and the screen it named. A connection is used by one thread
// at a time: every object of platform/x11 that talks to the server opens its own.
class XConnection {
 public:
  using OpenResult = std::variant<std::unique_ptr<XConnection>, X11Error>;

  // An empty name means the DISPLAY of the environment.
  static OpenResult open(const std::string& displayName);
  ~XConnection();

  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  xcb_connection_t* get() const { return connection_; }
  const xcb_screen_t& screen() const { return *screen_; }
  xcb_window_t root() const { return screen_->root; }

  // The server has the extension (asked once per connection, then remembered by xcb).
  bool has(xcb_extension_t& extension) const;

  // Speaks XFIXES (version 2 or later, which brought regions) on this connection: its requests
  // are refused before the client has named its version.
  std::optional<X11Error> requireXfixes() const;

  // The reply to `cookie`; empty when there is none, and then `error` says why.
  template <class Fetch, class Cookie>
  auto awaitReply(Fetch fetch, Cookie cookie, X11Error& error, std::string_view request) const {
    using Reply = std::remove_pointer_t<decltype(fetch(nullptr, cookie, nullptr))>;
    xcb_generic_error_t* failed = nullptr;
    XReply<Reply> reply(fetch(connection_, cookie, &failed));
    if (!reply) error = failure(failed, request);
    return reply;
  }

  // The atom of that name, made when the server has none yet; none when the server did not answer.
  xcb_atom_t atom(std::string_view name) const;

  // Sends a 32-bit client message about `window` to `destination`, as the EWMH and ICCCM have
  // clients do, and flushes.
  void sendClientMessage(xcb_window_t destination, xcb_window_t window, xcb_atom_t type,
                         std::uint32_t eventMask, std::initializer_list<std::uint32_t> data) const;

  // Waits for the outcome of a request sent with its _checked variant.
  std::optional<X11Error> check(xcb_void_cookie_t cookie, std::string_view request) const;

  // Why a request failed: the server's error (freed here) or, without one, a broken connection.
  X11Error failure(xcb_generic_error_t* error, std::string_view request) const;

  // Set once the connection broke.
  std::optional<X11Error> lost() const;

  // The next event already received, without waiting; empty when there is none.
  XEvent pollEvent() const { return XEvent(xcb_poll_for_event(connection_)); }

  // Sends what xcb still holds back.
  void flush() const { xcb_flush(connection_); }

 private:
  XConnection(xcb_connection_t* connection, const xcb_screen_t* screen)
      : connection_(connection), screen_(screen) {}

  xcb_connection_t* connection_;
  const xcb_screen_t* screen_;
};

}  // namespace orva::x11
