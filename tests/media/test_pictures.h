#pragma once

#include <cstdint>
#include <memory>

#include "platform/video/video_picture.h"

namespace orva::test {

// A screen-like picture: smooth gradients with a bright box that moves with `frame`.
std::shared_ptr<VideoPicture> movingBoxPicture(int width, int height, int frame);

// Fine detail everywhere, changing with every `frame`: costs the encoder as many bits as it
// is given, so a bit-rate limit shows in the output size.
std::shared_ptr<VideoPicture> busyPicture(int width, int height, int frame);

// The mean absolute difference between two luma planes of the same size.
double lumaDifference(const VideoPicture& expected, const std::uint8_t* luma, int stride);

}  // namespace orva::test
