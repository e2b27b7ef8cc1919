#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "values/screen_fit_size.h"

namespace orva {

// A new arrangement for displays that change size, in global points (origin at the main display's
// top left, y downwards): nothing overlaps, everything still touches, and who sits beside whom, on
// which side and with which edges aligned is kept as far as the new sizes allow.
namespace ScreenFitLayout {

struct Rect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  std::int64_t right() const { return x + width; }
  std::int64_t bottom() const { return y + height; }
  // Frames that only share an edge do not overlap.
  bool overlaps(const Rect& other) const;
  // "0,0 1512×982"
  std::string description() const;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// One display to lay out: where it is now and the size it is going to have.
struct Screen {
  std::uint32_t id = 0;
  Rect old;
  ScreenFit::Size size;
  friend bool operator==(const Screen&, const Screen&) = default;
};

struct Arrangement {
  std::map<std::uint32_t, Rect> frames;
  std::vector<std::uint32_t> order;  // as placed, the anchor first
  friend bool operator==(const Arrangement&, const Arrangement&) = default;
};

struct ParkItem {
  std::uint32_t id = 0;
  ScreenFit::Size size;
};

// The display nearest the origin keeps its place; every other one is placed against a neighbour
// already placed, the one it touched the most (or, touching none, the nearest).
Arrangement arrange(const std::vector<Screen>& screens);

// A row, in item order, to the right of the rightmost of `beside` and top-aligned with it.
std::map<std::uint32_t, Rect> park(const std::vector<ParkItem>& items,
                                   const std::vector<Rect>& beside);

}  // namespace ScreenFitLayout
}  // namespace orva
