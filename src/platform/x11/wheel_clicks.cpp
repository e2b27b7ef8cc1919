#include "platform/x11/wheel_clicks.h"

namespace orva::x11 {

WheelClicks::Clicks WheelClicks::add(std::int32_t dx, std::int32_t dy) {
  vertical_ += dy;
  horizontal_ += dx;
  return {take(vertical_), take(horizontal_)};
}

int WheelClicks::take(std::int64_t& pixels) {
  // Division truncates toward zero, so what stays behind keeps the sign of the scroll.
  const std::int64_t clicks = pixels / kPixelsPerClick;
  pixels -= clicks * kPixelsPerClick;
  return static_cast<int>(clicks);
}

}  // namespace orva::x11
