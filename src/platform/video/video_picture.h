#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orva {

// One picture on its way to the video encoder: planar 4:2:0 (I420), ITU-R BT.709 colours in video
// range. A full-size luma plane and two chroma planes of half the width and height (rounded up),
// in one allocation whose rows start on 64-byte boundaries, so the encoder's vector code reads
// whole rows without copying them first.
class VideoPicture {
 public:
  static constexpr int kPlanes = 3;  // Y, U (Cb), V (Cr)

  // A picture of `width` × `height` pixels (both at least 1) with unspecified contents.
  VideoPicture(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }

  std::uint8_t* plane(int index) { return planes_[index]; }
  const std::uint8_t* plane(int index) const { return planes_[index]; }
  int stride(int index) const { return strides_[index]; }
  // The rows and columns of one plane.
  int planeWidth(int index) const;
  int planeHeight(int index) const;

  // The whole allocation: every plane, their row padding and a tail a vector read may touch.
  const std::uint8_t* storage() const { return storage_.get(); }
  std::size_t storageSize() const { return storageSize_; }

 private:
  struct Free {
    void operator()(std::uint8_t* memory) const;
  };

  int width_;
  int height_;
  std::unique_ptr<std::uint8_t[], Free> storage_;
  std::size_t storageSize_ = 0;
  std::uint8_t* planes_[kPlanes] = {};
  int strides_[kPlanes] = {};
};

}  // namespace orva
