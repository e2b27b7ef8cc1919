#include "platform/x11/i420_layout.h"

namespace orva::x11 {

I420Layout I420Layout::of(std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1) return {};
  I420Layout layout;
  layout.width = width;
  layout.height = height;
  layout.chromaWidth = width / 2 + width % 2;
  layout.chromaHeight = height / 2 + height % 2;
  layout.lumaBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  layout.chromaBytes =
      static_cast<std::size_t>(layout.chromaWidth) * static_cast<std::size_t>(layout.chromaHeight);
  layout.totalBytes = layout.lumaBytes + 2 * layout.chromaBytes;
  return layout;
}

std::optional<I420Planes> I420Planes::packedIn(std::span<std::uint8_t> buffer, std::int32_t width,
                                               std::int32_t height) {
  const auto layout = I420Layout::of(width, height);
  if (layout.totalBytes == 0 || buffer.size() < layout.totalBytes) return std::nullopt;
  std::uint8_t* start = buffer.data();
  return I420Planes{.y = start,
                    .yStride = width,
                    .u = start + layout.lumaBytes,
                    .uStride = layout.chromaWidth,
                    .v = start + layout.lumaBytes + layout.chromaBytes,
                    .vStride = layout.chromaWidth,
                    .width = width,
                    .height = height};
}

}  // namespace orva::x11
