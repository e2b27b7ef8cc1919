#include "app/x11_display_catalog.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/x11/monitor_reader.h"

namespace orva::X11DisplayCatalog {

DisplayCatalog::LoadResult load() {
  auto opened = x11::MonitorReader::open();
  if (const auto* error = std::get_if<x11::X11Error>(&opened))
    return DisplayCatalog::LoadError{error->description};
  auto read = std::get<std::unique_ptr<x11::MonitorReader>>(opened)->read();
  if (const auto* error = std::get_if<x11::X11Error>(&read))
    return DisplayCatalog::LoadError{error->description};
  const auto& list = std::get<x11::MonitorList>(read);

  std::vector<DisplayCatalog::Display> content;
  std::map<std::uint32_t, std::string> names;
  for (const auto& monitor : list.monitors) {
    const auto width = static_cast<double>(monitor.bounds.width);
    const auto height = static_cast<double>(monitor.bounds.height);
    // The X screen has no points apart from its pixels.
    content.push_back(DisplayCatalog::Display{
        .id = monitor.id,
        .widthPt = width,
        .heightPt = height,
        .modePixels = std::make_pair(width, height),
        .area = {monitor.bounds.x, monitor.bounds.y,
                 static_cast<std::uint32_t>(std::max(monitor.bounds.width, 0)),
                 static_cast<std::uint32_t>(std::max(monitor.bounds.height, 0))},
    });
    names[monitor.id] = monitor.edidName.value_or(monitor.name);
  }
  return DisplayCatalog::build(content, names, list.mainID);
}

}  // namespace orva::X11DisplayCatalog
