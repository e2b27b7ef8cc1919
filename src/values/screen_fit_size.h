#pragma once

#include <cstdint>
#include <string>

namespace orva::ScreenFit {

// A size in points, as screen fit reasons about it. Sides are 64-bit so the geometry built on them
// never needs a care for overflow; whoever puts a size on the wire narrows it there.
struct Size {
  std::int64_t width = 0;
  std::int64_t height = 0;

  // "390×844"
  std::string description() const {
    return std::to_string(width) + "\u00D7" + std::to_string(height);
  }

  friend bool operator==(const Size&, const Size&) = default;
};

}  // namespace orva::ScreenFit
