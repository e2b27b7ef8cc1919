#include "platform/x11/cursor_reader.h"

#include "platform/x11/x_connection.h"
#include "platform/x11/xfixes_cursor.h"

namespace orva::x11 {

CursorReader::OpenResult CursorReader::open(const std::string& displayName) {
  auto opened = XConnection::open(displayName);
  if (auto* error = std::get_if<X11Error>(&opened)) return *error;
  auto connection = std::move(std::get<std::unique_ptr<XConnection>>(opened));
  if (auto missing = connection->requireXfixes()) return *missing;
  return std::unique_ptr<CursorReader>(new CursorReader(std::move(connection)));
}

CursorReader::CursorReader(std::unique_ptr<XConnection> connection)
    : connection_(std::move(connection)) {}

CursorReader::~CursorReader() = default;

CursorReader::PointerResult CursorReader::pointer() {
  X11Error error;
  const auto reply = connection_->awaitReply(
      xcb_query_pointer_reply, xcb_query_pointer(connection_->get(), connection_->root()), error,
      "query pointer");
  if (!reply) return error;
  if (!reply->same_screen) return std::optional<ScreenPoint>();
  return std::optional<ScreenPoint>(ScreenPoint{reply->root_x, reply->root_y});
}

CursorReader::ImageResult CursorReader::image() {
  return XfixesCursor::take(*connection_, XfixesCursor::ask(*connection_));
}

}  // namespace orva::x11
