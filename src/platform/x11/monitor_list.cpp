#include "platform/x11/monitor_list.h"

#include <algorithm>

namespace orva::x11 {

std::uint32_t MonitorList::mainOf(const std::vector<Monitor>& monitors) {
  if (monitors.empty()) return 0;
  const auto primary = std::find_if(monitors.begin(), monitors.end(),
                                    [](const Monitor& monitor) { return monitor.primary; });
  if (primary != monitors.end()) return primary->id;
  const auto atOrigin = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& monitor) {
    return monitor.bounds.contains(ScreenPoint{0, 0});
  });
  if (atOrigin != monitors.end()) return atOrigin->id;
  return monitors.front().id;
}

const MonitorList::Monitor* MonitorList::find(std::uint32_t id) const {
  const auto found = std::find_if(monitors.begin(), monitors.end(),
                                  [id](const Monitor& monitor) { return monitor.id == id; });
  return found == monitors.end() ? nullptr : &*found;
}

}  // namespace orva::x11
