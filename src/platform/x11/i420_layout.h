#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orva::x11 {

// The plane sizes of a 4:2:0 picture: luma at full size, each chroma plane halved both ways
// (an odd side rounds up, so the last column or row has chroma of its own).
struct I420Layout {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t chromaWidth = 0;
  std::int32_t chromaHeight = 0;
  std::size_t lumaBytes = 0;    // the Y plane, rows packed
  std::size_t chromaBytes = 0;  // the U plane, and again the V plane
  std::size_t totalBytes = 0;

  // Sides below 1 give an empty layout.
  static I420Layout of(std::int32_t width, std::int32_t height);

  friend bool operator==(const I420Layout&, const I420Layout&) = default;
};

// Where the caller wants a 4:2:0 picture written: three planes with rows of their own stride,
// such as an encoder's frame.
struct I420Planes {
  std::uint8_t* y = nullptr;
  std::int32_t yStride = 0;
  std::uint8_t* u = nullptr;
  std::int32_t uStride = 0;
  std::uint8_t* v = nullptr;
  std::int32_t vStride = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  // Y, U and V packed one after the other at the start of `buffer`, as I420Layout::of lays them
  // out; nothing when the buffer is too small or a side is below 1.
  static std::optional<I420Planes> packedIn(std::span<std::uint8_t> buffer, std::int32_t width,
                                            std::int32_t height);
};

}  // namespace orva::x11
