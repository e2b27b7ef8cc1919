#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace orva {

// One display as the desktop lists it for capture: its id, its size, and where it lies on the
// X screen.
struct CaptureDisplay {
  // Where the display lies on the X screen, in pixels.
  struct Area {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Area&, const Area&) = default;
  };

  std::uint32_t id = 0;
  double widthPt = 0;  // its size in points (the desktop's logical size)
  double heightPt = 0;
  // The pixel size of its current mode; none when it has no mode.
  std::optional<std::pair<double, double>> modePixels;
  Area area;

  friend bool operator==(const CaptureDisplay&, const CaptureDisplay&) = default;
};

}  // namespace orva
