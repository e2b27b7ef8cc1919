/*
 * Builds the list of displays from one RandrState snapshot, without asking the server anything.
 * The active monitors give entries first, then ids are handed out, then mirrors are set, then
 * names, modes and identities are filled in, and the main display is chosen last. That order
 * matters: mirrors refer to ids, and the choice of the main display skips entries that mirror. The
 * remaining methods turn the finished list into a layout or look entries up in it.
 */
#include "platform/x11/randr_display_list.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <utility>

#include "platform/crypto/sha256.h"
#include "platform/uuid.h"
#include "platform/x11/display_id.h"

namespace orva::x11 {
namespace {

using Entry = RandrDisplayList::Entry;

// Walks the outputs in the monitor's order and takes the first that carries our mark or bears the
// monitor's name. Failing that it is the first output with a CRTC, then simply the first one, and
// 0 for a monitor without outputs.
std::uint32_t ownOutputOf(const RandrState& state, const RandrState::Monitor& monitor) {
  std::uint32_t withCrtc = 0;
  for (const auto id : monitor.outputs) {
    const auto* output = state.output(id);
    if (!output) continue;
    if (output->mark) return id;
    if (output->name == monitor.name) return id;
    if (withCrtc == 0 && output->crtc != 0) withCrtc = id;
  }
  if (withCrtc != 0) return withCrtc;
  return monitor.outputs.empty() ? 0 : monitor.outputs.front();
}

// Null when the output is unknown, has no known CRTC, or its CRTC shows no mode, so callers test
// one pointer for all three.
const RandrState::Crtc* activeCrtcOf(const RandrState& state, std::uint32_t outputID) {
  const auto* output = state.output(outputID);
  const auto* crtc = output ? state.crtc(output->crtc) : nullptr;
  return crtc && crtc->mode != 0 ? crtc : nullptr;
}

// The bounds are the CRTC's, not the monitor's, as the output may show its picture at another
// size. Whom it mirrors is settled later, once ids exist.
Entry outputEntry(const RandrState::Output& output, const RandrState::Crtc& crtc, bool automatic) {
  Entry entry;
  entry.name = output.name;
  entry.isMonitor = false;
  entry.outputs = {output.id};
  entry.crtcs = {crtc.id};
  entry.ownOutput = output.id;
  entry.automatic = automatic;
  entry.display.bounds = {static_cast<double>(crtc.x), static_cast<double>(crtc.y),
                          static_cast<double>(crtc.width), static_cast<double>(crtc.height)};
  entry.display.inMirrorSet = true;
  return entry;
}

// The monitor's entry and those of the outputs that show its picture through it.
std::vector<Entry> entriesOf(const RandrState& state, const RandrState::Monitor& monitor) {
  Entry entry;
  entry.name = monitor.name;
  entry.outputs = monitor.outputs;
  entry.ownOutput = ownOutputOf(state, monitor);
  entry.automatic = monitor.automatic;
  const auto* own = state.output(entry.ownOutput);
  entry.ours = own && own->mark.has_value();
  entry.display.bounds = {static_cast<double>(monitor.x), static_cast<double>(monitor.y),
                          static_cast<double>(monitor.width), static_cast<double>(monitor.height)};
  std::vector<Entry> entries;
  for (const auto id : monitor.outputs) {
    const auto* crtc = activeCrtcOf(state, id);
    if (!crtc) continue;
    // Cloned outputs share one CRTC, which must be listed once.
    if (std::find(entry.crtcs.begin(), entry.crtcs.end(), crtc->id) == entry.crtcs.end()) {
      entry.crtcs.push_back(crtc->id);
    }
    // Only our monitors and the server's own hold outputs that mirror: a monitor another client
    // made of several outputs spans them.
    if (id == entry.ownOutput || !(entry.ours || monitor.automatic)) continue;
    entries.push_back(outputEntry(*state.output(id), *crtc, monitor.automatic));
  }
  // One active output besides its own puts a virtual display in a mirror set. For the server's
  // monitors groupMirrors sets the flag.
  entry.display.inMirrorSet = entry.ours && !entries.empty();
  entries.insert(entries.begin(), std::move(entry));
  return entries;
}

// Reads mode and identity from the entry's own output. The mark wins over the EDID, so a virtual
// display keeps the numbers it was created with whatever EDID its output has.
void describe(const RandrState& state, Entry& entry) {
  const auto* own = state.output(entry.ownOutput);
  if (const auto* crtc = activeCrtcOf(state, entry.ownOutput)) {
    if (const auto* mode = state.mode(crtc->mode))
      entry.display.mode = RandrDisplayList::modeOf(*mode);
  }
  if (!own) return;
  if (own->mark) {
    entry.display.vendor = own->mark->vendor;
    entry.display.model = own->mark->product;
    entry.display.serial = own->mark->serial;
  } else if (own->edid) {
    entry.display.vendor = own->edid->vendor;
    entry.display.model = own->edid->product;
    entry.display.serial = own->edid->serial;
  }
  entry.display.name = own->edidName.value_or(own->name);
  const bool identified = own->mark || own->edid;
  // Vendor 0x10AC, model 1 and serial 42 give "10AC-0001-0000002A". Without a mark or EDID, the
  // output's name stands in, so the identifier then follows the connector.
  entry.display.uuid = RandrDisplayList::uuidOf(
      identified ? fmt::format("{:04X}-{:04X}-{:08X}", entry.display.vendor, entry.display.model,
                               entry.display.serial)
                 : "output " + own->name);
}

// Resolves all wanted ids together and matches the answers by position. Sorting by name first
// keeps the input the same when the server lists the same monitors in another order.
void giveIds(std::vector<Entry>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.name < b.name; });
  std::vector<std::uint32_t> wanted;
  for (const auto& entry : entries) wanted.push_back(DisplayId::ofName(entry.name));
  const auto ids = DisplayId::resolve(wanted);
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].display.id = ids[i];
}

// The user's mirror sets: what the server's monitors show at one origin.
void groupMirrors(const RandrState& state, std::vector<Entry>& entries) {
  // Holds pointers into entries, so the vector must not grow or be reordered while the groups are
  // in use. The coordinates come from integers, so equal origins compare equal as doubles.
  std::map<std::pair<double, double>, std::vector<Entry*>> atOrigin;
  for (auto& entry : entries) {
    if (!entry.automatic) continue;
    atOrigin[{entry.display.bounds.x, entry.display.bounds.y}].push_back(&entry);
  }
  for (auto& [origin, group] : atOrigin) {
    if (group.size() < 2) continue;
    const auto primary = std::find_if(group.begin(), group.end(), [&](const Entry* entry) {
      return entry->ownOutput != 0 && entry->ownOutput == state.primaryOutput;
    });
    const Entry* master =
        primary != group.end()
            ? *primary
            : *std::min_element(group.begin(), group.end(), [](const Entry* a, const Entry* b) {
                return a->display.id < b->display.id;
              });
    // With ids 7 and 9 at one origin and neither on the primary output, 7 becomes the master with
    // mirrors 0, and 9 gets mirrors 7.
    for (Entry* entry : group) {
      entry->display.inMirrorSet = true;
      entry->display.mirrors = entry == master ? 0 : master->display.id;
    }
  }
}

// Tries three conditions over all monitors in turn: flagged primary, holding the primary output,
// covering the point 0,0. A later condition counts only when no monitor meets an earlier one.
// Mirroring entries are passed over, and the fallback is the first entry by name, or 0 for an
// empty list.
std::uint32_t mainOf(const RandrState& state, const std::vector<Entry>& entries) {
  const auto monitorWhere = [&](auto&& condition) -> const Entry* {
    for (const auto& entry : entries) {
      if (entry.isMonitor && entry.display.mirrors == 0 && condition(entry)) return &entry;
    }
    return nullptr;
  };
  const auto flagged = [&](const Entry& entry) {
    const auto* monitor = state.monitorNamed(entry.name);
    return monitor && monitor->primary;
  };
  const auto holdsPrimary = [&](const Entry& entry) {
    return state.primaryOutput != 0 && std::find(entry.outputs.begin(), entry.outputs.end(),
                                                 state.primaryOutput) != entry.outputs.end();
  };
  const auto atOrigin = [](const Entry& entry) { return entry.display.bounds.contains(0, 0); };
  for (const auto* found :
       {monitorWhere(flagged), monitorWhere(holdsPrimary), monitorWhere(atOrigin)}) {
    if (found) return found->display.id;
  }
  return entries.empty() ? 0 : entries.front().display.id;
}

}  // namespace

DisplayServices::Mode RandrDisplayList::modeOf(const RandrState::Mode& mode) {
  const auto width = static_cast<std::int64_t>(mode.timing.width);
  const auto height = static_cast<std::int64_t>(mode.timing.height);
  return {mode.id, width, height, width, height, mode.timing.refreshRate()};
}

// Hashes the identity and keeps the leading digest bytes, so equal identities give equal text in
// every run.
std::string RandrDisplayList::uuidOf(const std::string& identity) {
  const Bytes digest = Sha256::digest(
      ByteView(reinterpret_cast<const std::uint8_t*>(identity.data()), identity.size()));
  Uuid::Storage bytes{};
  std::copy_n(digest.begin(), bytes.size(), bytes.begin());
  // A name-based identifier of RFC 9562's version 8, so it never passes for a random one.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);
  // The top two bits become 10, the variant the RFC prescribes: 0xFF turns into 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return Uuid(bytes).text();
}

RandrDisplayList RandrDisplayList::of(const RandrState& state) {
  RandrDisplayList list;
  for (const auto& monitor : state.monitors) {
    if (!monitor.active) continue;
    for (auto& entry : entriesOf(state, monitor)) list.entries.push_back(std::move(entry));
  }
  giveIds(list.entries);
  // Built after giveIds, because the entries below copy these ids into their mirrors field.
  std::map<std::string, std::uint32_t> ourIds;
  for (const auto& entry : list.entries) {
    if (entry.ours && entry.isMonitor) ourIds[entry.name] = entry.display.id;
  }
  // An output in one of our monitors mirrors that monitor's virtual display.
  for (const auto& monitor : state.monitors) {
    const auto ours = ourIds.find(monitor.name);
    if (ours == ourIds.end()) continue;
    for (auto& entry : list.entries) {
      // Entries of the server's monitors are left to groupMirrors, which goes by origin instead of
      // membership.
      if (entry.isMonitor || entry.automatic) continue;
      if (std::find(monitor.outputs.begin(), monitor.outputs.end(), entry.ownOutput) !=
          monitor.outputs.end()) {
        entry.display.mirrors = ours->second;
      }
    }
  }
  groupMirrors(state, list.entries);
  for (auto& entry : list.entries) describe(state, entry);
  list.mainID = mainOf(state, list.entries);
  return list;
}

DisplayServices::Layout RandrDisplayList::layout() const {
  DisplayServices::Layout layout;
  layout.mainID = mainID;
  for (const auto& entry : entries) layout.displays.push_back(entry.display);
  return layout;
}

// Null for an unknown id. The pointer is good only as long as the list is unchanged.
const RandrDisplayList::Entry* RandrDisplayList::find(std::uint32_t id) const {
  for (const auto& entry : entries) {
    if (entry.display.id == id) return &entry;
  }
  return nullptr;
}

const RandrDisplayList::Entry* RandrDisplayList::named(const std::string& name) const {
  for (const auto& entry : entries) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace orva::x11
