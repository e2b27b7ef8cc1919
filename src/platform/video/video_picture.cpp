#include "platform/video/video_picture.h"

#include <cstdlib>
#include <new>

#include "platform/check.h"

namespace orva {
namespace {

constexpr std::size_t kAlignment = 64;

std::size_t alignedUp(std::size_t value) {
  return (value + kAlignment - 1) / kAlignment * kAlignment;
}

}  // namespace

void VideoPicture::Free::operator()(std::uint8_t* memory) const { std::free(memory); }

VideoPicture::VideoPicture(int width, int height) : width_(width), height_(height) {
  check(width > 0 && height > 0, "a picture needs at least one pixel");
  std::size_t offsets[kPlanes] = {};
  std::size_t size = 0;
  for (int index = 0; index < kPlanes; ++index) {
    strides_[index] = static_cast<int>(alignedUp(static_cast<std::size_t>(planeWidth(index))));
    offsets[index] = size;
    size +=
        static_cast<std::size_t>(strides_[index]) * static_cast<std::size_t>(planeHeight(index));
  }
  // Vector code may read a little past the last row.
  storageSize_ = size + kAlignment;
  storage_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, storageSize_)));
  if (!storage_) throw std::bad_alloc();
  for (int index = 0; index < kPlanes; ++index) planes_[index] = storage_.get() + offsets[index];
}

int VideoPicture::planeWidth(int index) const { return index == 0 ? width_ : (width_ + 1) / 2; }

int VideoPicture::planeHeight(int index) const { return index == 0 ? height_ : (height_ + 1) / 2; }

}  // namespace orva
