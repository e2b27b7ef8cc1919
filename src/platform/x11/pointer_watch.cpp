#include "platform/x11/pointer_watch.h"

#include "platform/x11/xfixes_cursor.h"

namespace orva::x11 {

PointerWatch::PointerWatch(const XConnection& connection)
    : connection_(connection),
      firstEvent_(xcb_get_extension_data(connection.get(), &xcb_xfixes_id)->first_event) {
  xcb_xfixes_select_cursor_input(connection.get(), connection.root(),
                                 XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
}

bool PointerWatch::noted(const xcb_generic_event_t& event) {
  if ((event.response_type & 0x7F) != firstEvent_ + XCB_XFIXES_CURSOR_NOTIFY) return false;
  shapeChanged_ = true;
  return true;
}

PointerWatch::Asked PointerWatch::ask() {
  if (shapeUnknown()) {
    shapeChanged_ = false;
    return {XfixesCursor::ask(connection_), std::nullopt};
  }
  return {std::nullopt, xcb_query_pointer(connection_.get(), connection_.root())};
}

void PointerWatch::discard(const Asked& asked) {
  if (asked.image) xcb_discard_reply(connection_.get(), asked.image->sequence);
  if (asked.place) xcb_discard_reply(connection_.get(), asked.place->sequence);
  if (asked.image) shapeChanged_ = true;
}

std::variant<std::optional<CursorImage>, X11Error> PointerWatch::take(const Asked& asked) {
  if (asked.image) {
    auto read = XfixesCursor::take(connection_, *asked.image);
    if (auto* error = std::get_if<X11Error>(&read)) {
      // Fetched again at the next look.
      shapeChanged_ = true;
      return *error;
    }
    shape_ = std::move(std::get<CursorImage>(read));
    return shape_;
  }
  X11Error error;
  const auto reply =
      connection_.awaitReply(xcb_query_pointer_reply, *asked.place, error, "query pointer");
  if (!reply) return error;
  if (!reply->same_screen) return std::nullopt;
  shape_->position = {reply->root_x, reply->root_y};
  return shape_;
}

}  // namespace orva::x11
