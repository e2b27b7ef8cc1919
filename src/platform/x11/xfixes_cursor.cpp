#include "platform/x11/xfixes_cursor.h"

#include <fmt/format.h>

namespace orva::x11::XfixesCursor {

xcb_xfixes_get_cursor_image_cookie_t ask(const XConnection& connection) {
  return xcb_xfixes_get_cursor_image(connection.get());
}

std::variant<CursorImage, X11Error> take(const XConnection& connection,
                                         xcb_xfixes_get_cursor_image_cookie_t asked) {
  X11Error error;
  const auto reply =
      connection.awaitReply(xcb_xfixes_get_cursor_image_reply, asked, error, "get cursor image");
  if (!reply) return error;
  CursorImage cursor{.position = {reply->x, reply->y},
                     .hotSpot = {reply->xhot, reply->yhot},
                     .width = reply->width,
                     .height = reply->height,
                     .serial = reply->cursor_serial,
                     .pixels = {}};
  const std::uint32_t* words = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
  const int count = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
  if (count != reply->width * reply->height) {
    return X11Error{X11Error::Kind::request, 0,
                    fmt::format("the cursor image has {} pixels for {}×{}", count, reply->width,
                                reply->height)};
  }
  cursor.pixels.assign(words, words + count);
  return cursor;
}

}  // namespace orva::x11::XfixesCursor
