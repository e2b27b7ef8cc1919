#pragma once

#include <string>

namespace orva::ScreenFit {

// A size in points, as screen fit reasons about it.
struct Size {
  int width = 0;
  int height = 0;

  // "390×844"
  std::string description() const {
    return std::to_string(width) + "\u00D7" + std::to_string(height);
  }

  friend bool operator==(const Size&, const Size&) = default;
};

}  // namespace orva::ScreenFit
