/*
 * Plain arithmetic on values the caller has already read, with no call to the server. Transforms
 * become matrices in fixed point, a mode and a rotation become an area on the screen, and a pixel
 * size becomes a screen with a matching physical size.
 */
#include "platform/x11/randr_layout.h"

#include <algorithm>
#include <cmath>

namespace orva::x11 {
namespace {

constexpr double kOne = 65536.0;
constexpr double kMillimetresPerInch = 25.4;
constexpr double kAssumedDpi = 96.0;

// 1.5 becomes 98304. The product has to fit a signed 32-bit integer, so values must stay below
// 32768 in magnitude.
std::int32_t fixed(double value) { return static_cast<std::int32_t>(std::lround(value * kOne)); }

// Scales by the present density: if 1920 pixels measure 508 mm now, 3840 become 1016. With either
// present value zero there is no density to keep and the assumed one steps in, so 1920 pixels give
// 508 mm.
std::uint32_t millimetres(std::uint32_t pixels, std::uint32_t nowPixels, std::uint32_t nowMm) {
  if (nowPixels == 0 || nowMm == 0) {
    return static_cast<std::uint32_t>(std::lround(pixels * kMillimetresPerInch / kAssumedDpi));
  }
  return static_cast<std::uint32_t>(
      std::lround(static_cast<double>(pixels) * nowMm / static_cast<double>(nowPixels)));
}

}  // namespace

RandrLayout::Transform RandrLayout::Transform::identity() {
  return {{fixed(1), 0, 0, 0, fixed(1), 0, 0, 0, fixed(1)}, ""};
}

RandrLayout::Transform RandrLayout::Transform::fitting(std::uint32_t fromWidth,
                                                       std::uint32_t fromHeight,
                                                       std::uint32_t toWidth,
                                                       std::uint32_t toHeight) {
  // A zero target would divide by zero below.
  if (toWidth == 0 || toHeight == 0) return identity();
  // Screen pixels per CRTC pixel: the larger ratio fits the whole area, with bars on the other
  // side.
  const double scale = std::max(static_cast<double>(fromWidth) / toWidth,
                                static_cast<double>(fromHeight) / toHeight);
  // A 1920×1080 area on 1280×1024 pixels has ratios 1.5 and about 1.05. The scale is 1.5, the
  // picture is 1280×720, barX is 0 and barY is 152.
  const double barX = (toWidth - fromWidth / scale) / 2;
  const double barY = (toHeight - fromHeight / scale) / 2;
  // The offsets are in screen pixels, hence the bar times the scale: with a bar of 152 and scale
  // 1.5 the offset is -228, so CRTC row 152 reads screen row 0.
  return {{fixed(scale), 0, fixed(-scale * barX), 0, fixed(scale), fixed(-scale * barY), 0, 0,
           fixed(1)},
          "bilinear"};
}

std::pair<std::uint32_t, std::uint32_t> crtcExtent(const RandrState::Mode& mode,
                                                   std::uint16_t rotation) {
  constexpr std::uint16_t kQuarterTurns = 2 | 8;  // rotate 90 or 270
  // 1920×1080 turned by 90 degrees covers 1080×1920; a half turn or a reflection leaves the sides
  // as they are.
  if (rotation & kQuarterTurns) return {mode.timing.height, mode.timing.width};
  return {mode.timing.width, mode.timing.height};
}

RandrLayout::Crtc settingOf(const RandrState::Crtc& crtc) {
  return {crtc.id, crtc.mode, crtc.x, crtc.y, crtc.rotation, crtc.outputs, std::nullopt};
}

RandrState::Screen screenOfSize(const RandrState::Screen& now, std::uint32_t width,
                                std::uint32_t height) {
  return {width, height, millimetres(width, now.width, now.mmWidth),
          millimetres(height, now.height, now.mmHeight)};
}

}  // namespace orva::x11
