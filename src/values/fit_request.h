#pragma once

#include <cstdint>

namespace orva {

// The phone's screen-fit request, from its fitScreen message: on with the phone's screen size in
// points, or off (width and height 0).
struct FitRequest {
  bool on = false;
  std::uint16_t width = 0;
  std::uint16_t height = 0;

  friend bool operator==(const FitRequest&, const FitRequest&) = default;
};

}  // namespace orva
