#pragma once

// For the code of platform/x11 only.

#include <xcb/xfixes.h>

#include <variant>

#include "platform/x11/cursor_image.h"
#include "platform/x11/x11_error.h"
#include "platform/x11/x_connection.h"

namespace orva::x11 {

// Reads the pointer's shape and place through XFIXES (the connection must have required it).
// In two halves, so a caller can send other requests before it waits.
namespace XfixesCursor {

xcb_xfixes_get_cursor_image_cookie_t ask(const XConnection& connection);
std::variant<CursorImage, X11Error> take(const XConnection& connection,
                                         xcb_xfixes_get_cursor_image_cookie_t asked);

}  // namespace XfixesCursor
}  // namespace orva::x11
