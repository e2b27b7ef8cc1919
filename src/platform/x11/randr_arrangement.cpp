#include "platform/x11/randr_arrangement.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace orva::x11 {
namespace {

using Layout = RandrLayout;
using Entry = RandrDisplayList::Entry;

struct Working {
  std::map<std::uint32_t, Layout::Crtc> crtcs;  // every active CRTC, as it is to be
  std::map<std::string, Layout::Monitor> ours;  // our monitors, as they are to be
  std::vector<Layout::Monitor> others;          // other clients' monitors
};

Layout::Monitor monitorOf(const RandrState::Monitor& monitor) {
  return {monitor.name,   monitor.primary, monitor.x,        monitor.y,      monitor.width,
          monitor.height, monitor.mmWidth, monitor.mmHeight, monitor.outputs};
}

std::pair<std::uint32_t, std::uint32_t> extentOf(const RandrState& state,
                                                 const Layout::Crtc& crtc) {
  const auto* mode = state.mode(crtc.mode);
  return mode ? crtcExtent(*mode, crtc.rotation) : std::pair<std::uint32_t, std::uint32_t>{0, 0};
}

Working start(const RandrState& state, const RandrDisplayList& displays) {
  Working working;
  for (const auto& crtc : state.crtcs) {
    if (crtc.mode != 0) working.crtcs[crtc.id] = settingOf(crtc);
  }
  for (const auto& monitor : state.monitors) {
    if (monitor.automatic) continue;
    const auto* entry = displays.named(monitor.name);
    if (entry && entry->ours) {
      working.ours[monitor.name] = monitorOf(monitor);
    } else {
      working.others.push_back(monitorOf(monitor));
    }
  }
  return working;
}

// The CRTC that shows the display's own output.
Layout::Crtc* ownCrtc(const RandrState& state, Working& working, const Entry& entry) {
  const auto* output = state.output(entry.ownOutput);
  if (!output) return nullptr;
  const auto found = working.crtcs.find(output->crtc);
  return found == working.crtcs.end() ? nullptr : &found->second;
}

std::optional<std::string> setModes(const RandrState& state, const RandrDisplayList& displays,
                                    const RandrSteps& steps, Working& working) {
  for (const auto& [id, mode] : steps.modes) {
    const auto* entry = displays.find(id);
    Layout::Crtc* crtc = entry ? ownCrtc(state, working, *entry) : nullptr;
    if (!crtc) return fmt::format("display {} shows nothing to give a mode", id);
    const auto* output = state.output(entry->ownOutput);
    if (!state.mode(mode) ||
        std::find(output->modes.begin(), output->modes.end(), mode) == output->modes.end()) {
      return fmt::format("display {} has no mode {}", id, mode);
    }
    crtc->mode = mode;
  }
  return std::nullopt;
}

void moveOrigins(const RandrDisplayList& displays, const RandrSteps& steps, Working& working) {
  for (const auto& [id, origin] : steps.origins) {
    const auto* entry = displays.find(id);
    if (!entry) continue;
    const auto dx = origin.first - static_cast<std::int64_t>(entry->display.bounds.x);
    const auto dy = origin.second - static_cast<std::int64_t>(entry->display.bounds.y);
    for (const auto crtcID : entry->crtcs) {
      const auto found = working.crtcs.find(crtcID);
      if (found == working.crtcs.end()) continue;
      found->second.x = static_cast<std::int32_t>(found->second.x + dx);
      found->second.y = static_cast<std::int32_t>(found->second.y + dy);
    }
  }
}

std::optional<std::string> mirror(const RandrState& state, const RandrDisplayList& displays,
                                  const RandrSteps& steps, Working& working) {
  for (const auto& [id, masterID] : steps.mirrors) {
    const auto* entry = displays.find(id);
    const auto* master = displays.find(masterID);
    if (!entry || !master) return fmt::format("display {} or {} is gone", id, masterID);
    if (!master->ours || !master->isMonitor) {
      return fmt::format("display {} is none of ours: only our virtual displays are mirrored here",
                         masterID);
    }
    if (entry->ours) return fmt::format("display {} is a virtual display itself", id);
    const Layout::Crtc* shown = ownCrtc(state, working, *master);
    if (!shown) return fmt::format("virtual display {} shows nothing", masterID);
    const auto [width, height] = extentOf(state, *shown);
    auto& monitor = working.ours[master->name];
    for (const auto crtcID : entry->crtcs) {
      auto& crtc = working.crtcs[crtcID];
      crtc.x = shown->x;
      crtc.y = shown->y;
      const auto [crtcWidth, crtcHeight] = extentOf(state, crtc);
      if (crtcWidth != width || crtcHeight != height) {
        crtc.transform = Layout::Transform::fitting(width, height, crtcWidth, crtcHeight);
      }
    }
    for (const auto output : entry->outputs) {
      if (std::find(monitor.outputs.begin(), monitor.outputs.end(), output) ==
          monitor.outputs.end()) {
        monitor.outputs.push_back(output);
      }
    }
    if (displays.mainID == id) monitor.primary = true;
  }
  return std::nullopt;
}

// Our monitors cover their virtual display's CRTC wherever it went.
void followCrtcs(const RandrState& state, const RandrDisplayList& displays, Working& working) {
  for (auto& [name, monitor] : working.ours) {
    const auto* entry = displays.named(name);
    const Layout::Crtc* shown = entry ? ownCrtc(state, working, *entry) : nullptr;
    if (!shown) continue;
    const auto [width, height] = extentOf(state, *shown);
    monitor.x = shown->x;
    monitor.y = shown->y;
    monitor.width = width;
    monitor.height = height;
  }
}

// The screen's origin is the desktop's top left corner: nothing may sit left of or above it.
bool keepRightOfTheOrigin(Working& working) {
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  std::int64_t top = std::numeric_limits<std::int64_t>::max();
  for (const auto& [id, crtc] : working.crtcs) {
    left = std::min<std::int64_t>(left, crtc.x);
    top = std::min<std::int64_t>(top, crtc.y);
  }
  if (working.crtcs.empty() || (left >= 0 && top >= 0)) return false;
  const auto dx = static_cast<std::int32_t>(left < 0 ? -left : 0);
  const auto dy = static_cast<std::int32_t>(top < 0 ? -top : 0);
  for (auto& [id, crtc] : working.crtcs) {
    crtc.x += dx;
    crtc.y += dy;
  }
  for (auto& [name, monitor] : working.ours) {
    monitor.x += dx;
    monitor.y += dy;
  }
  for (auto& monitor : working.others) {
    monitor.x += dx;
    monitor.y += dy;
  }
  return true;
}

std::variant<RandrState::Screen, std::string> screenFor(const RandrState& state,
                                                        const Working& working) {
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  for (const auto& [id, crtc] : working.crtcs) {
    const auto [width, height] = extentOf(state, crtc);
    right = std::max<std::int64_t>(right, std::int64_t{crtc.x} + width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{crtc.y} + height);
  }
  right = std::max<std::int64_t>(right, state.minWidth);
  bottom = std::max<std::int64_t>(bottom, state.minHeight);
  if (right > state.maxWidth || bottom > state.maxHeight) {
    return fmt::format("the arrangement needs a screen of {}x{}, more than its {}x{}", right,
                       bottom, state.maxWidth, state.maxHeight);
  }
  return screenOfSize(state.screen, static_cast<std::uint32_t>(right),
                      static_cast<std::uint32_t>(bottom));
}

}  // namespace

std::variant<RandrLayout, std::string> arrange(const RandrState& state,
                                               const RandrDisplayList& displays,
                                               const RandrSteps& steps) {
  Working working = start(state, displays);
  if (auto refused = setModes(state, displays, steps, working)) return *refused;
  moveOrigins(displays, steps, working);
  if (auto refused = mirror(state, displays, steps, working)) return *refused;
  followCrtcs(state, displays, working);
  const bool moved = keepRightOfTheOrigin(working);
  auto screen = screenFor(state, working);
  if (auto* refused = std::get_if<std::string>(&screen)) return *refused;

  RandrLayout layout;
  layout.screen = std::get<RandrState::Screen>(screen);
  for (const auto& [id, crtc] : working.crtcs) {
    const auto* now = state.crtc(id);
    if (!now || settingOf(*now) != crtc) layout.crtcs.push_back(crtc);
  }
  for (const auto& [name, monitor] : working.ours) layout.monitors.push_back(monitor);
  if (moved) {
    for (const auto& monitor : working.others) layout.monitors.push_back(monitor);
  }
  return layout;
}

}  // namespace orva::x11
