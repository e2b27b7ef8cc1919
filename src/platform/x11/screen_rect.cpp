#include "platform/x11/screen_rect.h"

#include <fmt/format.h>

#include <algorithm>

namespace orva::x11 {

bool ScreenRect::contains(ScreenPoint point) const {
  return !empty() && point.x >= x && point.y >= y && point.x < right() && point.y < bottom();
}

bool ScreenRect::contains(const ScreenRect& inner) const {
  return !empty() && !inner.empty() && inner.x >= x && inner.y >= y && inner.right() <= right() &&
         inner.bottom() <= bottom();
}

ScreenRect ScreenRect::intersection(const ScreenRect& other) const {
  if (empty() || other.empty()) return {};
  const std::int64_t left = std::max(x, other.x);
  const std::int64_t top = std::max(y, other.y);
  const std::int64_t rightEdge = std::min(right(), other.right());
  const std::int64_t bottomEdge = std::min(bottom(), other.bottom());
  if (rightEdge <= left || bottomEdge <= top) return {};
  return {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
          static_cast<std::int32_t>(rightEdge - left), static_cast<std::int32_t>(bottomEdge - top)};
}

ScreenRect ScreenRect::relativeTo(ScreenPoint origin) const {
  return {x - origin.x, y - origin.y, width, height};
}

std::string ScreenRect::description() const {
  return fmt::format("{},{} {}\u00d7{}", x, y, width, height);
}

}  // namespace orva::x11
