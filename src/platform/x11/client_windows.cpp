#include "platform/x11/client_windows.h"

#include <algorithm>

#include "platform/x11/x_connection.h"

namespace orva::x11 {
namespace {

constexpr std::uint32_t kMostWindows = 4096;
constexpr std::uint32_t kMostAtoms = 32;

std::vector<std::uint32_t> words(const XConnection& connection, xcb_window_t window,
                                 xcb_atom_t property, xcb_atom_t type, std::uint32_t most) {
  X11Error ignored;
  const auto reply =
      connection.awaitReply(xcb_get_property_reply,
                            xcb_get_property(connection.get(), 0, window, property, type, 0, most),
                            ignored, "get property");
  if (!reply || reply->format != 32) return {};
  const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  return std::vector<std::uint32_t>(values, values + std::max(count, 0));
}

bool holds(const std::vector<std::uint32_t>& atoms, xcb_atom_t atom) {
  return atom != XCB_ATOM_NONE && std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

}  // namespace

std::optional<std::vector<DisplayServices::Window>> readClientWindows(
    const XConnection& connection) {
  const xcb_atom_t stacking = connection.atom("_NET_CLIENT_LIST_STACKING");
  const xcb_atom_t type = connection.atom("_NET_WM_WINDOW_TYPE");
  const xcb_atom_t desktop = connection.atom("_NET_WM_WINDOW_TYPE_DESKTOP");
  const xcb_atom_t dock = connection.atom("_NET_WM_WINDOW_TYPE_DOCK");
  const xcb_atom_t state = connection.atom("_NET_WM_STATE");
  const xcb_atom_t hidden = connection.atom("_NET_WM_STATE_HIDDEN");

  X11Error ignored;
  const auto listed =
      connection.awaitReply(xcb_get_property_reply,
                            xcb_get_property(connection.get(), 0, connection.root(), stacking,
                                             XCB_ATOM_WINDOW, 0, kMostWindows),
                            ignored, "get client list");
  if (!listed || listed->type == XCB_ATOM_NONE) return std::nullopt;
  const auto clients =
      words(connection, connection.root(), stacking, XCB_ATOM_WINDOW, kMostWindows);

  std::vector<DisplayServices::Window> windows;
  // The list runs from the bottom of the stack to the top.
  for (auto client = clients.rbegin(); client != clients.rend(); ++client) {
    const auto types = words(connection, *client, type, XCB_ATOM_ATOM, kMostAtoms);
    if (holds(types, desktop)) continue;
    if (holds(words(connection, *client, state, XCB_ATOM_ATOM, kMostAtoms), hidden)) continue;
    const auto attributes = connection.awaitReply(
        xcb_get_window_attributes_reply, xcb_get_window_attributes(connection.get(), *client),
        ignored, "get window attributes");
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    const auto geometry =
        connection.awaitReply(xcb_get_geometry_reply, xcb_get_geometry(connection.get(), *client),
                              ignored, "get geometry");
    const auto place = connection.awaitReply(
        xcb_translate_coordinates_reply,
        xcb_translate_coordinates(connection.get(), *client, connection.root(), 0, 0), ignored,
        "translate coordinates");
    DisplayServices::Window window;
    window.layer = holds(types, dock) ? 1 : 0;
    if (geometry && place) {
      window.bounds = DisplayServices::Bounds{
          static_cast<double>(place->dst_x), static_cast<double>(place->dst_y),
          static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
    }
    windows.push_back(window);
  }
  return windows;
}

}  // namespace orva::x11
