#pragma once

#include <cstdint>

struct AVBufferRef;

namespace orva::video {

// Opens a VA-API device on the first DRM render node (/dev/dri/renderD128 and up) that can be
// opened. Only render nodes are tried: libva would otherwise fall back to the X server, which
// is slow to fail and noisy where no driver exists. 0 and the device, or a negative libavcodec
// error (AVERROR(ENODEV) when the machine has no render node at all).
std::int32_t openVaapiDevice(AVBufferRef** device);

}  // namespace orva::video
