/*
 * Works out what differs between the state read earlier and the wanted layout, then sends the
 * requests one by one. Transforms and CRTCs are sent whenever the layout names them, while the
 * screen size, the monitors and the primary output are sent only where they differ. Nothing is
 * rolled back on a failure: the changes made before it stay, and the caller has to deal with them.
 */
#include "platform/x11/randr_layout_writer.h"

#include <algorithm>

#include "platform/x11/randr_requests.h"
#include "platform/x11/x_connection.h"

namespace orva::x11 {
namespace {

// X's BadValue, which drivers give for a transform they cannot show.
constexpr int kBadValue = 2;

// The right and bottom edges of a CRTC, as the least screen size that holds it: 1280 pixels wide
// at x 1920 needs 3200. A CRTC that is off, or whose mode the state does not know, needs no room.
std::pair<std::uint32_t, std::uint32_t> reach(const RandrState& now, std::int32_t x, std::int32_t y,
                                              std::uint32_t mode, std::uint16_t rotation) {
  const auto* found = now.mode(mode);
  if (!found) return {0, 0};
  const auto [width, height] = crtcExtent(*found, rotation);
  return {static_cast<std::uint32_t>(std::max(0, x)) + width,
          static_cast<std::uint32_t>(std::max(0, y)) + height};
}

// Large enough for every CRTC both as it is and as it will be.
RandrState::Screen meanwhile(const RandrState& now, const RandrLayout& layout) {
  std::uint32_t width = std::max(now.screen.width, layout.screen.width);
  std::uint32_t height = std::max(now.screen.height, layout.screen.height);
  for (const auto& crtc : layout.crtcs) {
    const auto [right, bottom] = reach(now, crtc.x, crtc.y, crtc.mode, crtc.rotation);
    width = std::max(width, right);
    height = std::max(height, bottom);
  }
  // Capped at the largest screen the state allows, so a layout reaching beyond it is not given
  // room here.
  return screenOfSize(now.screen, std::min(width, now.maxWidth), std::min(height, now.maxHeight));
}

// Outputs are compared in order, so the same outputs listed differently count as a change and the
// monitor is made again.
bool sameMonitor(const RandrState::Monitor& now, const RandrLayout::Monitor& wanted) {
  return now.primary == wanted.primary && now.x == wanted.x && now.y == wanted.y &&
         now.width == wanted.width && now.height == wanted.height &&
         now.mmWidth == wanted.mmWidth && now.mmHeight == wanted.mmHeight &&
         now.outputs == wanted.outputs;
}

}  // namespace

RandrLayoutWriter::Outcome RandrLayoutWriter::apply(const XConnection& connection,
                                                    const RandrState& now,
                                                    const RandrLayout& layout) {
  Outcome outcome;
  // Returns a copy of the outcome so far, so a transform refused earlier is still reported beside
  // the failure.
  const auto fail = [&](X11Error error) {
    outcome.failure = std::move(error);
    return outcome;
  };

  const auto roomy = meanwhile(now, layout);
  if (roomy.width != now.screen.width || roomy.height != now.screen.height) {
    if (auto refused = RandrRequests::setScreenSize(connection, roomy)) return fail(*refused);
  }
  // A transform only waits on the server until the CRTC is next configured, so these requests must
  // come before the setCrtc calls below.
  for (const auto& crtc : layout.crtcs) {
    if (!crtc.transform) continue;
    if (auto refused = RandrRequests::setTransform(connection, crtc.id, *crtc.transform)) {
      if (refused->kind != X11Error::Kind::request || refused->code != kBadValue) {
        return fail(*refused);
      }
      outcome.transformRefused = true;
    }
  }
  // An output moves to another CRTC only once its old one let go of it.
  auto crtcs = layout.crtcs;
  // Stable, so CRTCs keep the layout's order within each group: on, off, on becomes the off one,
  // then the two others as they stood.
  std::stable_partition(crtcs.begin(), crtcs.end(),
                        [](const RandrLayout::Crtc& crtc) { return crtc.mode == 0; });
  for (const auto& crtc : crtcs) {
    // The timestamp ties the request to the configuration that was read; the server refuses it if
    // the configuration has changed since.
    if (auto refused = RandrRequests::setCrtc(connection, now.configTimestamp, crtc)) {
      return fail(*refused);
    }
  }
  // Shrinking has to wait until here, since the server refuses a screen too small for a CRTC still
  // showing. Millimetres are compared too, so a change of physical size alone is also sent.
  if (layout.screen.width != roomy.width || layout.screen.height != roomy.height ||
      layout.screen.mmWidth != roomy.mmWidth || layout.screen.mmHeight != roomy.mmHeight) {
    if (auto refused = RandrRequests::setScreenSize(connection, layout.screen)) {
      return fail(*refused);
    }
  }
  // The result is dropped: a monitor that cannot be deleted does not stop the rest of the layout.
  for (const auto& name : layout.deletedMonitors) {
    if (now.monitorNamed(name)) RandrRequests::deleteMonitor(connection, name);
  }
  for (const auto& monitor : layout.monitors) {
    const auto* existing = now.monitorNamed(monitor.name);
    // An automatic monitor is the server's own and not a client's, so it is neither taken as a
    // match nor deleted first.
    if (existing && !existing->automatic && sameMonitor(*existing, monitor)) continue;
    // A monitor cannot take other outputs in place: it goes first, then comes again.
    if (existing && !existing->automatic) RandrRequests::deleteMonitor(connection, monitor.name);
    if (auto refused = RandrRequests::setMonitor(connection, monitor)) return fail(*refused);
  }
  if (layout.primaryOutput && *layout.primaryOutput != now.primaryOutput) {
    if (auto refused = RandrRequests::setPrimary(connection, *layout.primaryOutput)) {
      return fail(*refused);
    }
  }
  return outcome;
}

}  // namespace orva::x11
