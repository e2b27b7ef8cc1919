#include "platform/x11/saved_display_layout.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace orva::x11 {
namespace {

using Json = nlohmann::json;
using Transforms = std::vector<std::pair<std::uint32_t, RandrLayout::Transform>>;

constexpr int kVersion = 1;

RandrLayout::Transform transformOf(const Transforms& transforms, std::uint32_t crtc) {
  for (const auto& [id, transform] : transforms) {
    if (id == crtc) return transform;
  }
  return RandrLayout::Transform::identity();
}

std::vector<std::string> namesOf(const RandrState& state, const std::vector<std::uint32_t>& ids) {
  std::vector<std::string> names;
  for (const auto id : ids) {
    if (const auto* output = state.output(id)) names.push_back(output->name);
  }
  return names;
}

std::vector<std::uint32_t> idsOf(const RandrState& state, const std::vector<std::string>& names) {
  std::vector<std::uint32_t> ids;
  for (const auto& name : names) {
    if (const auto* output = state.outputNamed(name)) ids.push_back(output->id);
  }
  return ids;
}

std::uint32_t modeNow(const RandrState& state, const SavedDisplayLayout::Crtc& crtc) {
  if (crtc.mode == 0) return 0;
  if (const auto* mode = state.mode(crtc.mode); mode && mode->name == crtc.modeName)
    return mode->id;
  const auto* named = state.modeNamed(crtc.modeName);
  return named ? named->id : 0;
}

Json toJson(const RandrLayout::Transform& transform) {
  return {{"matrix", transform.matrix}, {"filter", transform.filter}};
}

}  // namespace

SavedDisplayLayout SavedDisplayLayout::of(const std::string& server, const RandrState& state,
                                          const Transforms& transforms) {
  SavedDisplayLayout saved;
  saved.server = server;
  saved.screen = state.screen;
  for (const auto& crtc : state.crtcs) {
    const auto* mode = state.mode(crtc.mode);
    saved.crtcs.push_back({crtc.id, crtc.mode, mode ? mode->name : std::string{}, crtc.x, crtc.y,
                           crtc.rotation, namesOf(state, crtc.outputs),
                           transformOf(transforms, crtc.id)});
  }
  if (const auto* primary = state.output(state.primaryOutput)) saved.primary = primary->name;
  for (const auto& monitor : state.monitors) {
    if (monitor.automatic) continue;
    saved.monitors.push_back({monitor.name, monitor.primary, monitor.x, monitor.y, monitor.width,
                              monitor.height, monitor.mmWidth, monitor.mmHeight,
                              namesOf(state, monitor.outputs)});
  }
  return saved;
}

bool SavedDisplayLayout::madeIsPresent(const RandrState& state) const {
  const bool monitor = std::any_of(made.monitors.begin(), made.monitors.end(),
                                   [&](auto& name) { return state.monitorNamed(name) != nullptr; });
  const bool mode = std::any_of(made.modes.begin(), made.modes.end(),
                                [&](auto& name) { return state.modeNamed(name) != nullptr; });
  const bool marked = std::any_of(made.outputs.begin(), made.outputs.end(), [&](auto& name) {
    const auto* output = state.outputNamed(name);
    return output && output->mark;
  });
  return monitor || mode || marked;
}

RandrLayout SavedDisplayLayout::layoutFor(const RandrState& state,
                                          const Transforms& transforms) const {
  RandrLayout layout;
  layout.screen = screen;
  for (const auto& saved : crtcs) {
    const auto* now = state.crtc(saved.id);
    if (!now) continue;
    RandrLayout::Crtc crtc{saved.id,       modeNow(state, saved),       saved.x,     saved.y,
                           saved.rotation, idsOf(state, saved.outputs), std::nullopt};
    if (crtc.mode == 0) {
      // The server keeps no place for a CRTC that is off: one that is off already is as saved.
      if (now->mode == 0) continue;
      crtc = {saved.id, 0, 0, 0, RandrState::kRotationNormal, {}, std::nullopt};
    }
    if (transformOf(transforms, saved.id) != saved.transform) crtc.transform = saved.transform;
    const RandrLayout::Crtc current{now->id,       now->mode,    now->x,      now->y,
                                    now->rotation, now->outputs, std::nullopt};
    if (crtc != current) layout.crtcs.push_back(std::move(crtc));
  }
  for (const auto& saved : monitors) {
    RandrLayout::Monitor monitor{saved.name,    saved.primary,  saved.x,
                                 saved.y,       saved.width,    saved.height,
                                 saved.mmWidth, saved.mmHeight, idsOf(state, saved.outputs)};
    const auto* now = state.monitorNamed(saved.name);
    const bool same = now && now->primary == monitor.primary && now->x == monitor.x &&
                      now->y == monitor.y && now->width == monitor.width &&
                      now->height == monitor.height && now->outputs == monitor.outputs;
    if (!same) layout.monitors.push_back(std::move(monitor));
  }
  for (const auto& name : made.monitors) {
    if (state.monitorNamed(name)) layout.deletedMonitors.push_back(name);
  }
  const auto* primaryOutput = state.outputNamed(primary);
  layout.primaryOutput = primaryOutput ? primaryOutput->id : 0;
  return layout;
}

std::string SavedDisplayLayout::json() const {
  Json root;
  root["version"] = kVersion;
  root["server"] = server;
  root["screen"] = {{"width", screen.width},
                    {"height", screen.height},
                    {"mmWidth", screen.mmWidth},
                    {"mmHeight", screen.mmHeight}};
  root["crtcs"] = Json::array();
  for (const auto& crtc : crtcs) {
    root["crtcs"].push_back({{"id", crtc.id},
                             {"mode", crtc.mode},
                             {"modeName", crtc.modeName},
                             {"x", crtc.x},
                             {"y", crtc.y},
                             {"rotation", crtc.rotation},
                             {"outputs", crtc.outputs},
                             {"transform", toJson(crtc.transform)}});
  }
  root["primary"] = primary;
  root["monitors"] = Json::array();
  for (const auto& monitor : monitors) {
    root["monitors"].push_back({{"name", monitor.name},
                                {"primary", monitor.primary},
                                {"x", monitor.x},
                                {"y", monitor.y},
                                {"width", monitor.width},
                                {"height", monitor.height},
                                {"mmWidth", monitor.mmWidth},
                                {"mmHeight", monitor.mmHeight},
                                {"outputs", monitor.outputs}});
  }
  root["made"] = {{"modes", made.modes}, {"monitors", made.monitors}, {"outputs", made.outputs}};
  return root.dump(2);
}

std::optional<SavedDisplayLayout> SavedDisplayLayout::fromJson(std::string_view text) {
  // Whatever is not as written, from a damaged file to a hand edit, reads as no record: a wrong
  // layout put back would be worse than none.
  try {
    const Json root = Json::parse(text);
    if (root.at("version").get<int>() != kVersion) return std::nullopt;
    SavedDisplayLayout saved;
    saved.server = root.at("server").get<std::string>();
    const auto& screen = root.at("screen");
    saved.screen = {
        screen.at("width").get<std::uint32_t>(), screen.at("height").get<std::uint32_t>(),
        screen.at("mmWidth").get<std::uint32_t>(), screen.at("mmHeight").get<std::uint32_t>()};
    for (const auto& crtc : root.at("crtcs")) {
      const auto& transform = crtc.at("transform");
      saved.crtcs.push_back({crtc.at("id").get<std::uint32_t>(),
                             crtc.at("mode").get<std::uint32_t>(),
                             crtc.at("modeName").get<std::string>(),
                             crtc.at("x").get<std::int32_t>(),
                             crtc.at("y").get<std::int32_t>(),
                             crtc.at("rotation").get<std::uint16_t>(),
                             crtc.at("outputs").get<std::vector<std::string>>(),
                             {transform.at("matrix").get<std::array<std::int32_t, 9>>(),
                              transform.at("filter").get<std::string>()}});
    }
    saved.primary = root.at("primary").get<std::string>();
    for (const auto& monitor : root.at("monitors")) {
      saved.monitors.push_back(
          {monitor.at("name").get<std::string>(), monitor.at("primary").get<bool>(),
           monitor.at("x").get<std::int32_t>(), monitor.at("y").get<std::int32_t>(),
           monitor.at("width").get<std::uint32_t>(), monitor.at("height").get<std::uint32_t>(),
           monitor.at("mmWidth").get<std::uint32_t>(), monitor.at("mmHeight").get<std::uint32_t>(),
           monitor.at("outputs").get<std::vector<std::string>>()});
    }
    const auto& made = root.at("made");
    saved.made = {made.at("modes").get<std::vector<std::string>>(),
                  made.at("monitors").get<std::vector<std::string>>(),
                  made.at("outputs").get<std::vector<std::string>>()};
    return saved;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace orva::x11
