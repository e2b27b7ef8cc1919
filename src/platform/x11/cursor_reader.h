#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/x11/cursor_image.h"
#include "platform/x11/screen_rect.h"
#include "platform/x11/x11_error.h"

namespace orva::x11 {

class PointerPlace;
class XConnection;

// Where the pointer is and what it looks like, on a connection of its own: the session polls
// the pointer from its queue while capture runs on another. Used from one thread at a time.
class CursorReader {
 public:
  using OpenResult = std::variant<std::unique_ptr<CursorReader>, X11Error>;
  using PointerResult = std::variant<std::optional<ScreenPoint>, X11Error>;
  using ImageResult = std::variant<CursorImage, X11Error>;

  // An empty name means the DISPLAY of the environment. Fails without XFIXES.
  static OpenResult open(const std::string& displayName = {});
  ~CursorReader();

  CursorReader(const CursorReader&) = delete;
  CursorReader& operator=(const CursorReader&) = delete;

  // The pointer's place on the screen, in root-window pixels; nothing while it is on another
  // screen of the same server. At most one short round trip: none while no device moved the
  // pointer since the read before (see PointerPlace).
  PointerResult pointer();

  // The pointer's shape and place.
  ImageResult image();

 private:
  explicit CursorReader(std::unique_ptr<XConnection> connection);

  std::unique_ptr<XConnection> connection_;
  // Declared after the connection, so it goes first: it gives its question back over it.
  std::unique_ptr<PointerPlace> place_;
};

}  // namespace orva::x11
