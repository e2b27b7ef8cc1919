#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/x11/screen_rect.h"

namespace orva::x11::test {

// What a display shows, read from its root window with everything mapped on it, the way a
// person would look at the screen: for tests of the whole program that check where its windows
// lie, their colours, and what a camera reads off them.
class XScreenshot {
 public:
  // Nothing when the display cannot be reached.
  static std::optional<XScreenshot> take(const std::string& displayName);

  int width() const { return width_; }
  int height() const { return height_; }
  ScreenRect bounds() const { return {0, 0, width_, height_}; }
  // 0xRRGGBB.
  std::uint32_t pixel(ScreenPoint point) const {
    return pixels_[static_cast<std::size_t>(point.y) * width_ + point.x];
  }
  // The share (0 to 1) of the pixels of `part` (cut to the screen) that have exactly that colour;
  // 0 for a part off the screen.
  double shareOf(std::uint32_t rgb, ScreenRect part) const;

  // Whether the PNG was written.
  bool savePng(const std::filesystem::path& file) const;

 private:
  XScreenshot(int width, int height, std::vector<std::uint32_t> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

}  // namespace orva::x11::test
