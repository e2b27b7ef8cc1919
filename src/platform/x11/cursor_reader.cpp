#include "platform/x11/cursor_reader.h"

#include "platform/x11/pointer_place.h"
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
    : connection_(std::move(connection)), place_(std::make_unique<PointerPlace>(*connection_)) {}

CursorReader::~CursorReader() = default;

CursorReader::PointerResult CursorReader::pointer() {
  // The only events this connection asked for are the pointer's motions.
  while (const auto event = connection_->pollEvent()) place_->noted(*event);
  auto read = place_->take(place_->ask());
  if (std::holds_alternative<std::optional<ScreenPoint>>(read)) place_->askAhead();
  return read;
}

CursorReader::ImageResult CursorReader::image() {
  return XfixesCursor::take(*connection_, XfixesCursor::ask(*connection_));
}

}  // namespace orva::x11
