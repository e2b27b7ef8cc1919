/*
 * Records how a screen was laid out and what was changed on it, and works out the settings that
 * undo those changes. A record starts from a snapshot of the RandR state, gathers changes through
 * note, and travels as JSON between runs. Outputs are stored by name and looked up again when the
 * layout is computed, and modes are stored with both id and name. layoutFor compares the record
 * with the present state, so that what another client has set since is left alone. It only
 * computes a layout and sends nothing to the server.
 */
#include "platform/x11/saved_display_layout.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace orva::x11 {
namespace {

using Json = nlohmann::json;
using Transforms = SavedDisplayLayout::Transforms;

// Version 1 kept no list of the changed CRTCs: such a record puts every CRTC back.
constexpr int kVersion = 2;
constexpr int kVersionWithoutChanges = 1;

// A CRTC missing from the list counts as having the identity transform, so callers need not list
// the plain ones.
RandrLayout::Transform transformOf(const Transforms& transforms, std::uint32_t crtc) {
  for (const auto& [id, transform] : transforms) {
    if (id == crtc) return transform;
  }
  return RandrLayout::Transform::identity();
}

// Ids without an output in this state are dropped, so the result can be shorter than the input.
// The order is kept, and stillAsLeft depends on it when it compares two lists.
std::vector<std::string> namesOf(const RandrState& state, const std::vector<std::uint32_t>& ids) {
  std::vector<std::string> names;
  for (const auto id : ids) {
    if (const auto* output = state.output(id)) names.push_back(output->name);
  }
  return names;
}

// The way back from namesOf, against the outputs of the state given here. A name that no output
// has now is skipped.
std::vector<std::uint32_t> idsOf(const RandrState& state, const std::vector<std::string>& names) {
  std::vector<std::uint32_t> ids;
  for (const auto& name : names) {
    if (const auto* output = state.outputNamed(name)) ids.push_back(output->id);
  }
  return ids;
}

// The saved id counts only if that mode still has the saved name, since the id may belong to
// another mode by now. With id 80 saved as "1920x1080", a state where 80 is "1280x720" and 95 is
// "1920x1080" gives 95. Trying the id first also picks the right one among modes that share a
// name. The result is 0 if the CRTC was off or the mode is gone.
std::uint32_t modeNow(const RandrState& state, const SavedDisplayLayout::Crtc& crtc) {
  if (crtc.mode == 0) return 0;
  if (const auto* mode = state.mode(crtc.mode); mode && mode->name == crtc.modeName)
    return mode->id;
  const auto* named = state.modeNamed(crtc.modeName);
  return named ? named->id : 0;
}

// The mode's name is empty when the CRTC is off, the same form that stillAsLeft and shownBy use.
SavedDisplayLayout::Crtc savedCrtc(const RandrState& state, const RandrState::Crtc& crtc,
                                   const Transforms& transforms) {
  const auto* mode = state.mode(crtc.mode);
  return {
      crtc.id, crtc.mode,     mode ? mode->name : std::string{}, crtc.x,
      crtc.y,  crtc.rotation, namesOf(state, crtc.outputs),      transformOf(transforms, crtc.id)};
}

SavedDisplayLayout::Monitor savedMonitor(const RandrState& state,
                                         const RandrState::Monitor& monitor) {
  return {monitor.name,    monitor.primary,  monitor.x,
          monitor.y,       monitor.width,    monitor.height,
          monitor.mmWidth, monitor.mmHeight, namesOf(state, monitor.outputs)};
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// One of our virtual displays is on the CRTC.
bool showsOurs(const RandrState& state, const RandrState::Crtc& crtc,
               const SavedDisplayLayout::Made& made) {
  return std::any_of(crtc.outputs.begin(), crtc.outputs.end(), [&](std::uint32_t id) {
    const auto* output = state.output(id);
    // Both signs are needed. A name can stay in made.outputs after the mark has left the output,
    // and a marked output that this record does not name is not its concern.
    return output && output->mark && contains(made.outputs, output->name);
  });
}

// The CRTC shows what our last change left it showing: nobody has made it theirs since.
bool stillAsLeft(const RandrState& state, const RandrState::Crtc& crtc,
                 const SavedDisplayLayout::Shown& left) {
  const auto* mode = state.mode(crtc.mode);
  const std::string modeName = mode ? mode->name : std::string{};
  // Only the mode's name and the outputs are compared, not the place or rotation, so a CRTC that
  // was merely moved still counts as left by us.
  return modeName == left.modeName && namesOf(state, crtc.outputs) == left.outputs;
}

// The CRTC as it was, by the server's ids now; none when it was off and is off.
std::optional<RandrLayout::Crtc> restored(const RandrState& state, const RandrState::Crtc& now,
                                          const SavedDisplayLayout::Crtc& before,
                                          const Transforms& transforms) {
  // The mode can come out as 0 for two reasons: the CRTC was off when saved, or its mode no longer
  // exists. Both are handled as off below.
  RandrLayout::Crtc crtc{before.id,       modeNow(state, before),       before.x,    before.y,
                         before.rotation, idsOf(state, before.outputs), std::nullopt};
  if (crtc.mode == 0) {
    // The server keeps no place for a CRTC that is off: one that is off already is as it was.
    if (now.mode == 0) return std::nullopt;
    // RandR accepts mode 0 only with an empty output list, so the saved outputs must not be
    // carried over.
    crtc = {before.id, 0, 0, 0, RandrState::kRotationNormal, {}, std::nullopt};
  }
  // The transform is filled in only when it differs from the present one; nullopt stands for
  // nothing to change.
  if (transformOf(transforms, before.id) != before.transform) crtc.transform = before.transform;
  return crtc;
}

// The screen as it was where every CRTC is as it was; else just large enough for the CRTCs, as
// xrandr sizes it.
RandrState::Screen screenFor(const RandrState& state,
                             const std::map<std::uint32_t, RandrLayout::Crtc>& result,
                             const SavedDisplayLayout& saved) {
  // The saved CRTCs that were on, in the ids of the present state and without transforms, so that
  // they can be compared directly with the CRTCs that will be on.
  std::map<std::uint32_t, RandrLayout::Crtc> before;
  for (const auto& crtc : saved.crtcs) {
    if (const auto mode = modeNow(state, crtc); mode != 0) {
      before[crtc.id] = {
          crtc.id, mode, crtc.x, crtc.y, crtc.rotation, idsOf(state, crtc.outputs), std::nullopt};
    }
  }
  std::map<std::uint32_t, RandrLayout::Crtc> shown;
  // Starting from the server's minimum gives a valid size even when no CRTC stays on.
  std::uint32_t width = state.minWidth;
  std::uint32_t height = state.minHeight;
  for (const auto& [id, crtc] : result) {
    const auto* mode = state.mode(crtc.mode);
    // CRTCs that are off take no room and are left out of shown, just as they are left out of
    // before; otherwise the two maps could not match.
    if (!mode) continue;
    shown[id] = crtc;
    const auto [crtcWidth, crtcHeight] = crtcExtent(*mode, crtc.rotation);
    // A negative position counts as 0, because cast to unsigned it would become a huge number. Two
    // CRTCs with an extent of 1920x1080, at x 0 and x 1920, give a width of 1920 + 1920 = 3840 and
    // a height of 1080.
    width = std::max(width, static_cast<std::uint32_t>(std::max(0, crtc.x)) + crtcWidth);
    height = std::max(height, static_cast<std::uint32_t>(std::max(0, crtc.y)) + crtcHeight);
  }
  // The saved screen may be larger than its CRTCs need, so its size is taken as it stands and not
  // computed again.
  if (shown == before) return saved.screen;
  return screenOfSize(state.screen, std::min(width, state.maxWidth),
                      std::min(height, state.maxHeight));
}

Json toJson(const RandrLayout::Transform& transform) {
  return {{"matrix", transform.matrix}, {"filter", transform.filter}};
}

Json toJson(const SavedDisplayLayout::Crtc& crtc) {
  return {{"id", crtc.id},
          {"mode", crtc.mode},
          {"modeName", crtc.modeName},
          {"x", crtc.x},
          {"y", crtc.y},
          {"rotation", crtc.rotation},
          {"outputs", crtc.outputs},
          {"transform", toJson(crtc.transform)}};
}

Json toJson(const SavedDisplayLayout::Monitor& monitor) {
  return {{"name", monitor.name},
          {"primary", monitor.primary},
          {"x", monitor.x},
          {"y", monitor.y},
          {"width", monitor.width},
          {"height", monitor.height},
          {"mmWidth", monitor.mmWidth},
          {"mmHeight", monitor.mmHeight},
          {"outputs", monitor.outputs}};
}

Json toJson(const SavedDisplayLayout::Change& change) {
  Json json{{"before", toJson(change.before)}};
  // A change without "left" is written without the key, and changeFrom turns the missing key back
  // into nullopt. A change read from a version 1 record therefore keeps its meaning when it is
  // written as version 2.
  if (change.left) {
    json["left"] = {{"crtc", change.left->crtc},
                    {"modeName", change.left->modeName},
                    {"outputs", change.left->outputs}};
  }
  return json;
}

// A missing key or a wrong type throws from at() or get(), here and in the two readers below.
// fromJson catches it and gives up the whole record.
SavedDisplayLayout::Crtc crtcFrom(const Json& crtc) {
  const auto& transform = crtc.at("transform");
  return {crtc.at("id").get<std::uint32_t>(),
          crtc.at("mode").get<std::uint32_t>(),
          crtc.at("modeName").get<std::string>(),
          crtc.at("x").get<std::int32_t>(),
          crtc.at("y").get<std::int32_t>(),
          crtc.at("rotation").get<std::uint16_t>(),
          crtc.at("outputs").get<std::vector<std::string>>(),
          {transform.at("matrix").get<std::array<std::int32_t, 9>>(),
           transform.at("filter").get<std::string>()}};
}

SavedDisplayLayout::Monitor monitorFrom(const Json& monitor) {
  return {monitor.at("name").get<std::string>(),
          monitor.at("primary").get<bool>(),
          monitor.at("x").get<std::int32_t>(),
          monitor.at("y").get<std::int32_t>(),
          monitor.at("width").get<std::uint32_t>(),
          monitor.at("height").get<std::uint32_t>(),
          monitor.at("mmWidth").get<std::uint32_t>(),
          monitor.at("mmHeight").get<std::uint32_t>(),
          monitor.at("outputs").get<std::vector<std::string>>()};
}

SavedDisplayLayout::Change changeFrom(const Json& change) {
  SavedDisplayLayout::Change read{crtcFrom(change.at("before")), std::nullopt};
  if (change.contains("left")) {
    const auto& left = change.at("left");
    read.left = SavedDisplayLayout::Shown{left.at("crtc").get<std::uint32_t>(),
                                          left.at("modeName").get<std::string>(),
                                          left.at("outputs").get<std::vector<std::string>>()};
  }
  return read;
}

}  // namespace

// Monitors the server made itself are left out, since they follow from the CRTCs. The list of
// changes stays empty until note adds to it.
SavedDisplayLayout SavedDisplayLayout::of(const std::string& server, const RandrState& state,
                                          const Transforms& transforms) {
  SavedDisplayLayout saved;
  saved.server = server;
  saved.screen = state.screen;
  for (const auto& crtc : state.crtcs) saved.crtcs.push_back(savedCrtc(state, crtc, transforms));
  if (const auto* primary = state.output(state.primaryOutput)) saved.primary = primary->name;
  for (const auto& monitor : state.monitors) {
    if (!monitor.automatic) saved.monitors.push_back(savedMonitor(state, monitor));
  }
  return saved;
}

// The state and transforms must be those from before the change, because a CRTC or monitor met for
// the first time is saved from them as the setting to return to.
void SavedDisplayLayout::note(const RandrState& state, const Transforms& transforms,
                              const Made& more, const std::vector<Shown>& crtcs,
                              const std::vector<std::string>& movedMonitors) {
  const auto add = [](std::vector<std::string>& names, const std::vector<std::string>& others) {
    for (const auto& name : others) {
      if (!contains(names, name)) names.push_back(name);
    }
  };
  add(made.modes, more.modes);
  add(made.monitors, more.monitors);
  add(made.outputs, more.outputs);
  for (const auto& shown : crtcs) {
    const auto known =
        std::find_if(made.crtcs.begin(), made.crtcs.end(),
                     [&](const Change& change) { return change.before.id == shown.crtc; });
    if (known != made.crtcs.end()) {
      // The first "before" is kept and only "left" moves on. If a CRTC went from A to B and then
      // to C, the record holds before A and left C, so undoing leads to A. A change without "left"
      // stays that way and is put back whatever the CRTC shows.
      if (known->left) known->left = shown;
      continue;
    }
    if (const auto* now = state.crtc(shown.crtc)) {
      made.crtcs.push_back({savedCrtc(state, *now, transforms), shown});
    }
  }
  for (const auto& name : movedMonitors) {
    const bool known = std::any_of(made.movedMonitors.begin(), made.movedMonitors.end(),
                                   [&](const Monitor& monitor) { return monitor.name == name; });
    const auto* now = state.monitorNamed(name);
    // Monitors we made are deleted later, not moved back. As made.monitors was extended above,
    // this also covers one made in this same change.
    if (!known && now && !now->automatic && !contains(made.monitors, name)) {
      made.movedMonitors.push_back(savedMonitor(state, *now));
    }
  }
}

// Puts a planned setting in the form stillAsLeft compares with. The state must already list the
// mode and outputs: an unknown mode gives an empty name and unknown outputs are dropped, and the
// CRTC would later look like another client's.
SavedDisplayLayout::Shown SavedDisplayLayout::shownBy(const RandrState& state,
                                                      const RandrLayout::Crtc& crtc) {
  const auto* mode = state.mode(crtc.mode);
  return {crtc.id, mode ? mode->name : std::string{}, namesOf(state, crtc.outputs)};
}

bool SavedDisplayLayout::madeIsPresent(const RandrState& state) const {
  const bool monitor = std::any_of(made.monitors.begin(), made.monitors.end(),
                                   [&](auto& name) { return state.monitorNamed(name) != nullptr; });
  const bool mode = std::any_of(made.modes.begin(), made.modes.end(),
                                [&](auto& name) { return state.modeNamed(name) != nullptr; });
  const bool marked = std::any_of(made.outputs.begin(), made.outputs.end(), [&](auto& name) {
    const auto* output = state.outputNamed(name);
    // An output can outlast the display it carried, so its name alone proves nothing; the mark has
    // to be there too.
    return output && output->mark;
  });
  return monitor || mode || marked;
}

// Starts from every CRTC as it is now and replaces those to be put back, so that the screen can be
// sized for the final picture. Only settings that differ from the present ones go into the layout.
RandrLayout SavedDisplayLayout::layoutFor(const RandrState& state,
                                          const Transforms& transforms) const {
  RandrLayout layout;
  std::map<std::uint32_t, RandrLayout::Crtc> result;  // every CRTC as it will be
  for (const auto& crtc : state.crtcs) result[crtc.id] = settingOf(crtc);
  std::vector<std::uint32_t> undone;  // the outputs our changes showed, on CRTCs put back
  const auto putBack = [&](const RandrState::Crtc& now, const Crtc& before) {
    auto crtc = restored(state, now, before, transforms);
    if (!crtc) return;
    // This comparison comes before the transform is cleared, so a transform to put back can count
    // as a difference. It is cleared for result because screenFor compares with entries that carry
    // none.
    if (*crtc != settingOf(now)) layout.crtcs.push_back(*crtc);
    crtc->transform.reset();
    result[now.id] = *crtc;
    // These are the outputs shown until now, not the ones going back. The choice of the primary
    // output below needs them.
    undone.insert(undone.end(), now.outputs.begin(), now.outputs.end());
  };
  for (const auto& change : made.crtcs) {
    const auto* now = state.crtc(change.before.id);
    if (!now) continue;
    // The CRTC is skipped only if none of our displays is on it, we know how we left it, and it
    // now shows something else. One of our displays on it is reason enough to put it back,
    // whatever else changed.
    if (!showsOurs(state, *now, made) && change.left && !stillAsLeft(state, *now, *change.left)) {
      continue;  // another client's now
    }
    putBack(*now, change.before);
  }
  // Our displays leave the screen, also those of a change never noted (a run that died midway).
  for (const auto& now : state.crtcs) {
    const bool noted = std::any_of(made.crtcs.begin(), made.crtcs.end(), [&](const Change& change) {
      return change.before.id == now.id;
    });
    // Noted CRTCs were dealt with above. The rest have no saved setting to return to, so they get
    // a blank record with just the id.
    if (noted || !showsOurs(state, now, made)) continue;
    Crtc off;
    off.id = now.id;
    putBack(now, off);
  }

  for (const auto& saved : made.movedMonitors) {
    RandrLayout::Monitor monitor{saved.name,    saved.primary,  saved.x,
                                 saved.y,       saved.width,    saved.height,
                                 saved.mmWidth, saved.mmHeight, idsOf(state, saved.outputs)};
    // One its program deleted meanwhile stays deleted.
    const auto* now = state.monitorNamed(saved.name);
    if (!now) continue;
    const bool same = now->primary == monitor.primary && now->x == monitor.x &&
                      now->y == monitor.y && now->width == monitor.width &&
                      now->height == monitor.height && now->outputs == monitor.outputs;
    if (!same) layout.monitors.push_back(std::move(monitor));
  }
  for (const auto& name : made.monitors) {
    if (state.monitorNamed(name)) layout.deletedMonitors.push_back(name);
  }

  // The primary output goes back where ours took it; one another client chose stays.
  const auto* primaryOutput = state.outputNamed(primary);
  const std::uint32_t wanted = primaryOutput ? primaryOutput->id : 0;
  // With 70 as the saved primary and 75 as the present one, 75 among the undone outputs means
  // going back to 70. A present primary of 72 that is not among them stays. No primary at all also
  // leads back to the saved one.
  const bool ourPrimary =
      state.primaryOutput == 0 ||
      std::find(undone.begin(), undone.end(), state.primaryOutput) != undone.end();
  layout.primaryOutput = ourPrimary ? wanted : state.primaryOutput;

  // This has to follow every putBack, since the size depends on the finished result.
  layout.screen = screenFor(state, result, *this);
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
  // The array is created first so that an empty list is still written as a key. Without the key,
  // fromJson would reject the record.
  root["crtcs"] = Json::array();
  for (const auto& crtc : crtcs) root["crtcs"].push_back(toJson(crtc));
  root["primary"] = primary;
  root["monitors"] = Json::array();
  for (const auto& monitor : monitors) root["monitors"].push_back(toJson(monitor));
  Json changes = Json::array();
  for (const auto& change : made.crtcs) changes.push_back(toJson(change));
  Json moved = Json::array();
  for (const auto& monitor : made.movedMonitors) moved.push_back(toJson(monitor));
  root["made"] = {{"modes", made.modes},
                  {"monitors", made.monitors},
                  {"outputs", made.outputs},
                  {"crtcs", changes},
                  {"movedMonitors", moved}};
  return root.dump(2);
}

std::optional<SavedDisplayLayout> SavedDisplayLayout::fromJson(std::string_view text) {
  // Whatever is not as written, from a damaged file to a hand edit, reads as no record: a wrong
  // layout put back would be worse than none.
  try {
    const Json root = Json::parse(text);
    const int version = root.at("version").get<int>();
    // Any other version, older or newer, counts as no record, as its fields may mean something
    // else.
    if (version != kVersion && version != kVersionWithoutChanges) return std::nullopt;
    SavedDisplayLayout saved;
    saved.server = root.at("server").get<std::string>();
    const auto& screen = root.at("screen");
    saved.screen = {
        screen.at("width").get<std::uint32_t>(), screen.at("height").get<std::uint32_t>(),
        screen.at("mmWidth").get<std::uint32_t>(), screen.at("mmHeight").get<std::uint32_t>()};
    for (const auto& crtc : root.at("crtcs")) saved.crtcs.push_back(crtcFrom(crtc));
    saved.primary = root.at("primary").get<std::string>();
    for (const auto& monitor : root.at("monitors")) saved.monitors.push_back(monitorFrom(monitor));
    const auto& made = root.at("made");
    // The CRTCs and moved monitors are filled in below, because a version 1 record does not have
    // them.
    saved.made = {made.at("modes").get<std::vector<std::string>>(),
                  made.at("monitors").get<std::vector<std::string>>(),
                  made.at("outputs").get<std::vector<std::string>>()};
    if (version == kVersionWithoutChanges) {
      // It did not say what it changed: everything it saved goes back.
      for (const auto& crtc : saved.crtcs) saved.made.crtcs.push_back({crtc, std::nullopt});
      saved.made.movedMonitors = saved.monitors;
      return saved;
    }
    for (const auto& change : made.at("crtcs")) saved.made.crtcs.push_back(changeFrom(change));
    for (const auto& monitor : made.at("movedMonitors")) {
      saved.made.movedMonitors.push_back(monitorFrom(monitor));
    }
    return saved;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace orva::x11
