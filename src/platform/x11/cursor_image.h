#pragma once

#include <cstdint>
#include <vector>

#include "platform/x11/bgra_image.h"
#include "platform/x11/screen_rect.h"

namespace orva::x11 {

// The pointer as the screen shows it: where it is and the picture drawn there.
struct CursorImage {
  ScreenPoint position;  // the pointer's hot spot on the screen
  ScreenPoint hotSpot;   // the hot spot within the picture
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t serial = 0;  // the server's number for the shape; a new shape, a new number
  // Row by row, 32-bit words of alpha (top byte), red, green and blue, the colours already
  // multiplied by alpha. Exactly width × height of them.
  std::vector<std::uint32_t> pixels;

  // Where the picture lies on the screen.
  ScreenRect bounds() const {
    return {position.x - hotSpot.x, position.y - hotSpot.y, width, height};
  }

  // X cannot be asked whether the pointer is hidden; programs that hide it give it a shape
  // without a single visible pixel, and that is what this looks for.
  bool visible() const;

  // Blends the picture over `frame`, a picture of the screen whose top left corner is at
  // `frameOrigin`; the parts outside the frame are left out.
  void drawInto(const BgraPixels& frame, ScreenPoint frameOrigin) const;

  friend bool operator==(const CursorImage&, const CursorImage&) = default;
};

}  // namespace orva::x11
