#pragma once

#include <cstdint>

namespace orva::x11 {

// The timing of a display mode, as the X server takes a mode a client makes.
struct ModeTiming {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t dotClock = 0;  // hertz
  std::uint32_t hSyncStart = 0;
  std::uint32_t hSyncEnd = 0;
  std::uint32_t hTotal = 0;
  std::uint32_t vSyncStart = 0;
  std::uint32_t vSyncEnd = 0;
  std::uint32_t vTotal = 0;
  bool negativeHSync = false;  // else positive
  bool negativeVSync = false;

  // What the timing gives, in hertz.
  double refreshRate() const;
  friend bool operator==(const ModeTiming&, const ModeTiming&) = default;
};

// A mode of exactly `width` × `height` pixels at about `hertz`, with VESA CVT's normal blanking
// (as the cvt tool computes it). Unlike the tool, the width is kept as asked, not rounded down to
// a multiple of 8: a phone's shape is rarely one.
ModeTiming cvtTiming(std::uint32_t width, std::uint32_t height, double hertz);

}  // namespace orva::x11
