#pragma once

#include <cstdint>

namespace orva::x11 {

// A picture of 32-bit pixels laid out in memory as B, G, R and one unused byte (libyuv calls
// this "ARGB"), rows `stride` bytes apart. A view: the memory belongs to someone else.
struct BgraImage {
  const std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;
};

// The same, for whoever may write the pixels.
struct BgraPixels {
  std::uint8_t* data = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t stride = 0;

  operator BgraImage() const { return {data, width, height, stride}; }
};

}  // namespace orva::x11
