#include "platform/x11/cursor_image.h"

#include <algorithm>

namespace orva::x11 {
namespace {

// Premultiplied "over": the colour plus what shows through. A malformed colour brighter than
// its alpha must not wrap round.
std::uint8_t over(std::uint32_t source, std::uint32_t destination, std::uint32_t alpha) {
  const std::uint32_t shown = source + (destination * (255 - alpha) + 127) / 255;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(shown, 255));
}

void blendPixel(std::uint32_t cursor, std::uint8_t* bgrx) {
  const std::uint32_t alpha = cursor >> 24;
  if (alpha == 0 && (cursor & 0xFFFFFF) == 0) return;
  bgrx[0] = over(cursor & 0xFF, bgrx[0], alpha);
  bgrx[1] = over((cursor >> 8) & 0xFF, bgrx[1], alpha);
  bgrx[2] = over((cursor >> 16) & 0xFF, bgrx[2], alpha);
}

}  // namespace

bool CursorImage::visible() const {
  return std::any_of(pixels.begin(), pixels.end(), [](std::uint32_t pixel) { return pixel != 0; });
}

void CursorImage::drawInto(const BgraPixels& frame, ScreenPoint frameOrigin) const {
  if (!frame.data || pixels.size() != static_cast<std::size_t>(width) * height) return;
  const ScreenRect picture = bounds().relativeTo(frameOrigin);
  const ScreenRect shown = picture.intersection({0, 0, frame.width, frame.height});
  if (shown.empty()) return;
  for (std::int32_t row = shown.y; row < shown.bottom(); ++row) {
    const std::uint32_t* source =
        pixels.data() + static_cast<std::size_t>(row - picture.y) * width + (shown.x - picture.x);
    std::uint8_t* destination =
        frame.data + static_cast<std::size_t>(row) * frame.stride + shown.x * 4;
    for (std::int32_t column = 0; column < shown.width; ++column) {
      blendPixel(source[column], destination + column * 4);
    }
  }
}

}  // namespace orva::x11
