#include "platform/x11/pointer_watch.h"

#include "platform/x11/xfixes_cursor.h"

namespace orva::x11 {

PointerWatch::PointerWatch(const XConnection& connection)
    : connection_(connection),
      firstEvent_(xcb_get_extension_data(connection.get(), &xcb_xfixes_id)->first_event),
      place_(connection) {
  xcb_xfixes_select_cursor_input(connection.get(), connection.root(),
                                 XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
}

bool PointerWatch::noted(const xcb_generic_event_t& event) {
  if ((event.response_type & 0x7F) != firstEvent_ + XCB_XFIXES_CURSOR_NOTIFY) {
    return place_.noted(event);
  }
  shapeChanged_ = true;
  return true;
}

PointerWatch::Asked PointerWatch::ask() {
  if (shapeUnknown()) {
    shapeChanged_ = false;
    // The shape's answer holds the place too.
    place_.forgetAhead();
    return {XfixesCursor::ask(connection_), std::nullopt};
  }
  return {std::nullopt, place_.ask()};
}

void PointerWatch::discard(const Asked& asked) {
  if (asked.image) xcb_discard_reply(connection_.get(), asked.image->sequence);
  if (asked.place) place_.discard(*asked.place);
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
  auto read = place_.take(*asked.place);
  if (auto* error = std::get_if<X11Error>(&read)) return *error;
  const auto& place = std::get<std::optional<ScreenPoint>>(read);
  if (!place) return std::nullopt;
  shape_->position = *place;
  return shape_;
}

}  // namespace orva::x11
