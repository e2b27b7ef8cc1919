#include "platform/video/vaapi_device.h"

#include <unistd.h>

#include <cerrno>
#include <string>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
}

namespace orva::video {
namespace {

// The kernel numbers render nodes from 128, one per graphics device.
constexpr int kFirstRenderNode = 128;
constexpr int kLastRenderNode = 191;

}  // namespace

std::int32_t openVaapiDevice(AVBufferRef** device) {
  std::int32_t status = AVERROR(ENODEV);
  for (int node = kFirstRenderNode; node <= kLastRenderNode; ++node) {
    const std::string path = "/dev/dri/renderD" + std::to_string(node);
    if (access(path.c_str(), R_OK | W_OK) != 0) continue;
    status = av_hwdevice_ctx_create(device, AV_HWDEVICE_TYPE_VAAPI, path.c_str(), nullptr, 0);
    if (status >= 0) return 0;
  }
  return status;
}

}  // namespace orva::video
