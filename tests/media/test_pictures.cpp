/*
 * Paints synthetic pictures for encoder tests and measures how far a decoded picture is from its
 * source. Everything is computed from the size and the frame number, so the same arguments give
 * the same picture again. Both painters write luma themselves and share one chroma pattern. Rows
 * are reached through the stride, which may be wider than the picture.
 */
#include "test_pictures.h"

#include <algorithm>
#include <cstdlib>

namespace orva::test {
namespace {

// Starts at plane 1, as luma is plane 0. Values stay within 96 to 159: plane 1 at x = y = frame =
// 0 gives 96 + 37 = 133.
void fillChroma(VideoPicture& picture, int frame) {
  for (int index = 1; index < VideoPicture::kPlanes; ++index) {
    for (int y = 0; y < picture.planeHeight(index); ++y) {
      std::uint8_t* row = picture.plane(index) + y * picture.stride(index);
      for (int x = 0; x < picture.planeWidth(index); ++x) {
        row[x] = static_cast<std::uint8_t>(96 + (index * 37 + x + y + frame) % 64);
      }
    }
  }
}

}  // namespace

std::shared_ptr<VideoPicture> movingBoxPicture(int width, int height, int frame) {
  auto picture = std::make_shared<VideoPicture>(width, height);
  // A quarter of the shorter side, but at least one pixel: 640x360 gives 90, 2x2 gives 1.
  const int box = std::max(1, std::min(width, height) / 4);
  // Wraps before the box would leave the picture: at width 640 and box 90, `left` runs from 0 to
  // at most 550.
  const int left = (frame * 8) % std::max(1, width - box + 1);
  const int top = (frame * 4) % std::max(1, height - box + 1);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture->plane(0) + y * picture->stride(0);
    for (int x = 0; x < width; ++x) {
      const bool inBox = x >= left && x < left + box && y >= top && y < top + box;
      // The gradient peaks at 16 + 159 + 39 = 214, so the box at 220 is brighter everywhere.
      row[x] = inBox ? 220 : static_cast<std::uint8_t>(16 + (x * 160 / width + y * 40 / height));
    }
  }
  // Frame 0 every time keeps the colours still, so only the box moves.
  fillChroma(*picture, 0);
  return picture;
}

std::shared_ptr<VideoPicture> busyPicture(int width, int height, int frame) {
  auto picture = std::make_shared<VideoPicture>(width, height);
  std::uint32_t state = 0x9E3779B9u * static_cast<std::uint32_t>(frame + 1);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture->plane(0) + y * picture->stride(0);
    for (int x = 0; x < width; ++x) {
      // Unsigned arithmetic wraps as intended. The top byte is used because the low bits of such a
      // generator repeat quickly; the result lies in 16 to 235.
      state = state * 1664525u + 1013904223u;
      row[x] = static_cast<std::uint8_t>(16 + (state >> 24) % 220);
    }
  }
  fillChroma(*picture, frame);
  return picture;
}

// Each plane is walked by its own stride, so padding is never compared.
double lumaDifference(const VideoPicture& expected, const std::uint8_t* luma, int stride) {
  double total = 0;
  for (int y = 0; y < expected.height(); ++y) {
    const std::uint8_t* want = expected.plane(0) + y * expected.stride(0);
    const std::uint8_t* got = luma + y * stride;
    for (int x = 0; x < expected.width(); ++x) total += std::abs(int{want[x]} - int{got[x]});
  }
  return total / (static_cast<double>(expected.width()) * expected.height());
}

}  // namespace orva::test
