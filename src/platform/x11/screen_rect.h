#pragma once

#include <cstdint>
#include <string>

namespace orva::x11 {

// A point of the X screen, in pixels from the root window's top left corner.
struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;

  friend bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// A rectangle of pixels: of the screen (a display's bounds, a capture area) or of a picture.
// The left and top edges belong to it, the right and bottom ones do not.
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool empty() const { return width <= 0 || height <= 0; }
  // One past the last column and row; wide enough that no sum overflows.
  std::int64_t right() const { return std::int64_t{x} + width; }
  std::int64_t bottom() const { return std::int64_t{y} + height; }

  bool contains(ScreenPoint point) const;
  // `inner` is not empty and lies wholly inside.
  bool contains(const ScreenRect& inner) const;
  bool intersects(const ScreenRect& other) const { return !intersection(other).empty(); }

  // The part both cover; {0, 0, 0, 0} when they do not meet.
  ScreenRect intersection(const ScreenRect& other) const;
  // The same pixels seen from `origin`: the rectangle of a picture whose top left is `origin`.
  ScreenRect relativeTo(ScreenPoint origin) const;

  // "x,y w×h", for log lines.
  std::string description() const;

  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

}  // namespace orva::x11
