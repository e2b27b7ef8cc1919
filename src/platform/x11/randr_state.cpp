/*
 * Takes a snapshot of the X server's RandR state and looks things up in it. The read goes in
 * waves: the screen-wide requests are sent together and then awaited, the atoms are looked up, and
 * then the requests for CRTCs, outputs and monitor names go out together before their replies are
 * collected. Cookies and ids are kept in lists of the same order, so one index ties a reply to its
 * object. A missing reply ends the read with an error, except for an output's properties, which
 * may be absent.
 */
#include "platform/x11/randr_state.h"

#include <xcb/randr.h>

#include <algorithm>

#include "platform/x11/x_connection.h"

namespace orva::x11 {
namespace {

// The base block of an EDID is all that is read: 128 bytes, 32 words.
constexpr std::uint32_t kEdidWords = 32;
// One word each for vendor, product and serial. It is both the length asked for and the least that
// markOf accepts.
constexpr std::uint32_t kMarkWords = 3;

// Scans from the front and returns a pointer into the vector itself, or null when no item has the
// id. The pointer is good only while that vector lives and is not resized.
template <class T>
const T* findBy(const std::vector<T>& items, std::uint32_t id) {
  const auto found =
      std::find_if(items.begin(), items.end(), [id](const T& item) { return item.id == id; });
  return found == items.end() ? nullptr : &*found;
}

// The first match wins, which matters for modes: several can share a name such as "1920x1080" and
// differ only in refresh rate.
template <class T>
const T* findNamed(const std::vector<T>& items, const std::string& name) {
  const auto found = std::find_if(items.begin(), items.end(),
                                  [&name](const T& item) { return item.name == name; });
  return found == items.end() ? nullptr : &*found;
}

// The 1 asks for the atom only if it exists already, so looking does not create it. An atom that
// does not exist cannot name a property on any output, so none and a failed request both come back
// as XCB_ATOM_NONE.
xcb_atom_t existingAtom(const XConnection& connection, std::string_view name) {
  X11Error ignored;
  const auto reply = connection.awaitReply(
      xcb_intern_atom_reply,
      xcb_intern_atom(connection.get(), 1, static_cast<std::uint16_t>(name.size()), name.data()),
      ignored, "intern atom");
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::vector<RandrState::Mode> modesOf(xcb_randr_get_screen_resources_current_reply_t* reply) {
  std::vector<RandrState::Mode> modes;
  const auto* infos = xcb_randr_get_screen_resources_current_modes(reply);
  const int count = xcb_randr_get_screen_resources_current_modes_length(reply);
  const auto* names =
      reinterpret_cast<const char*>(xcb_randr_get_screen_resources_current_names(reply));
  // The names come as one run of characters with no terminators, in the order of the modes, so
  // each starts where the last one ended. With lengths 9 and 8, the first name is read at 0, the
  // second at 9, and the offset ends at 17.
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const xcb_randr_mode_info_t& info = infos[i];
    RandrState::Mode mode;
    mode.id = info.id;
    mode.name.assign(names + at, info.name_len);
    at += info.name_len;
    // A polarity entry is true only when the server sets the negative flag. A mode with no sync
    // flags gives false for both.
    mode.timing = {info.width,
                   info.height,
                   info.dot_clock,
                   info.hsync_start,
                   info.hsync_end,
                   info.htotal,
                   info.vsync_start,
                   info.vsync_end,
                   info.vtotal,
                   (info.mode_flags & XCB_RANDR_MODE_FLAG_HSYNC_NEGATIVE) != 0,
                   (info.mode_flags & XCB_RANDR_MODE_FLAG_VSYNC_NEGATIVE) != 0};
    modes.push_back(std::move(mode));
  }
  return modes;
}

std::vector<std::uint32_t> listOf(const std::uint32_t* items, int count) {
  return std::vector<std::uint32_t>(items, items + std::max(count, 0));
}

// The view points into the reply's own memory, so the reply has to outlive it. An output without
// the property answers with format 0 and gives nullopt, while a property of format 8 with no data
// gives an empty view.
std::optional<ByteView> edidBytesOf(xcb_randr_get_output_property_reply_t* reply) {
  if (!reply || reply->format != 8) return std::nullopt;
  const auto* bytes = xcb_randr_get_output_property_data(reply);
  const auto length = xcb_randr_get_output_property_data_length(reply);
  return ByteView(bytes, static_cast<std::size_t>(std::max(length, 0)));
}

// A property of another type than the one asked for comes back without items, so the count is
// checked as well as the format before three words are read.
std::optional<VirtualMark> markOf(xcb_randr_get_output_property_reply_t* reply) {
  if (!reply || reply->format != 32 || reply->num_items < kMarkWords) return std::nullopt;
  const auto* words =
      reinterpret_cast<const std::uint32_t*>(xcb_randr_get_output_property_data(reply));
  return VirtualMark{words[0], words[1], words[2]};
}

std::optional<std::uint32_t> useOf(xcb_randr_get_output_property_reply_t* reply) {
  if (!reply || reply->format != 32 || reply->num_items < 1) return std::nullopt;
  return *reinterpret_cast<const std::uint32_t*>(xcb_randr_get_output_property_data(reply));
}

}  // namespace

const RandrState::Mode* RandrState::mode(std::uint32_t id) const { return findBy(modes, id); }
const RandrState::Mode* RandrState::modeNamed(const std::string& name) const {
  return findNamed(modes, name);
}
const RandrState::Crtc* RandrState::crtc(std::uint32_t id) const { return findBy(crtcs, id); }
const RandrState::Output* RandrState::output(std::uint32_t id) const { return findBy(outputs, id); }
const RandrState::Output* RandrState::outputNamed(const std::string& name) const {
  return findNamed(outputs, name);
}
const RandrState::Monitor* RandrState::monitorNamed(const std::string& name) const {
  return findNamed(monitors, name);
}

std::variant<RandrState, X11Error> RandrState::read(const XConnection& connection, Screen screen) {
  xcb_connection_t* x = connection.get();
  const xcb_window_t root = connection.root();
  // All five requests are sent before the first wait, so they share about one round trip instead
  // of taking one each.
  const auto resourcesCookie = xcb_randr_get_screen_resources_current(x, root);
  const auto rangeCookie = xcb_randr_get_screen_size_range(x, root);
  const auto primaryCookie = xcb_randr_get_output_primary(x, root);
  const auto geometryCookie = xcb_get_geometry(x, root);
  // The 0 asks for inactive monitors too. Which ones are active is worked out at the end, from the
  // CRTCs and outputs.
  const auto monitorsCookie = xcb_randr_get_monitors(x, root, 0);

  X11Error error;
  const auto resources = connection.awaitReply(xcb_randr_get_screen_resources_current_reply,
                                               resourcesCookie, error, "get screen resources");
  const auto range = connection.awaitReply(xcb_randr_get_screen_size_range_reply, rangeCookie,
                                           error, "get screen size range");
  const auto primary = connection.awaitReply(xcb_randr_get_output_primary_reply, primaryCookie,
                                             error, "get output primary");
  const auto geometry =
      connection.awaitReply(xcb_get_geometry_reply, geometryCookie, error, "get geometry");
  const auto monitors =
      connection.awaitReply(xcb_randr_get_monitors_reply, monitorsCookie, error, "get monitors");
  if (!resources || !range || !primary || !geometry || !monitors) return error;

  RandrState state;
  // The pixel size is the root window's present geometry; the millimetres are passed through from
  // the caller.
  state.screen = {geometry->width, geometry->height, screen.mmWidth, screen.mmHeight};
  state.minWidth = range->min_width;
  state.minHeight = range->min_height;
  state.maxWidth = range->max_width;
  state.maxHeight = range->max_height;
  state.primaryOutput = primary->output;
  state.configTimestamp = resources->config_timestamp;
  state.modes = modesOf(resources.get());

  const auto crtcIds = listOf(xcb_randr_get_screen_resources_current_crtcs(resources.get()),
                              xcb_randr_get_screen_resources_current_crtcs_length(resources.get()));
  const auto outputIds =
      listOf(xcb_randr_get_screen_resources_current_outputs(resources.get()),
             xcb_randr_get_screen_resources_current_outputs_length(resources.get()));
  const xcb_atom_t edid = existingAtom(connection, "EDID");
  const xcb_atom_t mark = existingAtom(connection, kMarkProperty);
  const xcb_atom_t use = existingAtom(connection, kUseProperty);

  // Each cookie list is filled in the order of its id list. The reply loops below index both with
  // the same i, so an entry skipped here would pair replies with the wrong objects.
  std::vector<xcb_randr_get_crtc_info_cookie_t> crtcCookies;
  for (const auto id : crtcIds) {
    crtcCookies.push_back(xcb_randr_get_crtc_info(x, id, state.configTimestamp));
  }
  std::vector<xcb_randr_get_output_info_cookie_t> outputCookies;
  std::vector<xcb_randr_get_output_property_cookie_t> edidCookies;
  std::vector<xcb_randr_get_output_property_cookie_t> markCookies;
  std::vector<xcb_randr_get_output_property_cookie_t> useCookies;
  for (const auto id : outputIds) {
    outputCookies.push_back(xcb_randr_get_output_info(x, id, state.configTimestamp));
    // Asking for property 0 would be an error. As the atom is the same for all outputs, each
    // property's cookie list is either empty or as long as outputIds, which is why testing empty()
    // is enough before indexing it.
    if (edid != XCB_ATOM_NONE) {
      // The length counts 32-bit words, so 32 of them make 128 bytes. The two closing zeros leave
      // the property in place and read its current value, not a pending one.
      edidCookies.push_back(
          xcb_randr_get_output_property(x, id, edid, XCB_ATOM_ANY, 0, kEdidWords, 0, 0));
    }
    if (mark != XCB_ATOM_NONE) {
      markCookies.push_back(
          xcb_randr_get_output_property(x, id, mark, XCB_ATOM_CARDINAL, 0, kMarkWords, 0, 0));
    }
    if (use != XCB_ATOM_NONE) {
      useCookies.push_back(
          xcb_randr_get_output_property(x, id, use, XCB_ATOM_CARDINAL, 0, 1, 0, 0));
    }
  }
  std::vector<xcb_get_atom_name_cookie_t> nameCookies;
  auto found = xcb_randr_get_monitors_monitors_iterator(monitors.get());
  for (; found.rem > 0; xcb_randr_monitor_info_next(&found)) {
    // A monitor's name arrives as an atom and needs a request of its own. The cookie and the
    // monitor are added in the same pass, so nameCookies[i] belongs to state.monitors[i].
    nameCookies.push_back(xcb_get_atom_name(x, found.data->name));
    RandrState::Monitor monitor;
    monitor.primary = found.data->primary != 0;
    monitor.automatic = found.data->automatic != 0;
    monitor.x = found.data->x;
    monitor.y = found.data->y;
    monitor.width = found.data->width;
    monitor.height = found.data->height;
    monitor.mmWidth = found.data->width_in_millimeters;
    monitor.mmHeight = found.data->height_in_millimeters;
    monitor.outputs = listOf(xcb_randr_monitor_info_outputs(found.data),
                             xcb_randr_monitor_info_outputs_length(found.data));
    state.monitors.push_back(std::move(monitor));
  }

  for (std::size_t i = 0; i < crtcIds.size(); ++i) {
    const auto info =
        connection.awaitReply(xcb_randr_get_crtc_info_reply, crtcCookies[i], error, "crtc info");
    if (!info) return error;
    state.crtcs.push_back({crtcIds[i], info->x, info->y, info->width, info->height, info->mode,
                           info->rotation,
                           listOf(xcb_randr_get_crtc_info_outputs(info.get()),
                                  xcb_randr_get_crtc_info_outputs_length(info.get()))});
  }
  for (std::size_t i = 0; i < outputIds.size(); ++i) {
    const auto info = connection.awaitReply(xcb_randr_get_output_info_reply, outputCookies[i],
                                            error, "output info");
    if (!info) return error;
    RandrState::Output output;
    output.id = outputIds[i];
    output.name.assign(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                       static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
    output.crtc = info->crtc;
    output.crtcs = listOf(xcb_randr_get_output_info_crtcs(info.get()),
                          xcb_randr_get_output_info_crtcs_length(info.get()));
    output.modes = listOf(xcb_randr_get_output_info_modes(info.get()),
                          xcb_randr_get_output_info_modes_length(info.get()));
    // RandR can also answer that the connection is unknown; that counts as not connected here.
    output.connected = info->connection == XCB_RANDR_CONNECTION_CONNECTED;
    // Errors on the properties go here and are dropped: the field stays unset and the read goes
    // on, unlike a failure of the output info itself.
    X11Error ignored;
    if (!edidCookies.empty()) {
      const auto reply = connection.awaitReply(xcb_randr_get_output_property_reply, edidCookies[i],
                                               ignored, "edid");
      // Both EDID calls run while the reply is still in scope, because the bytes are a view into
      // it.
      if (const auto bytes = edidBytesOf(reply.get())) {
        output.edid = Edid::identity(*bytes);
        output.edidName = Edid::monitorName(*bytes);
      }
    }
    if (!markCookies.empty()) {
      // The mark is returned by value, so nothing refers to the reply once this statement ends.
      output.mark = markOf(
          connection
              .awaitReply(xcb_randr_get_output_property_reply, markCookies[i], ignored, "mark")
              .get());
    }
    if (!useCookies.empty()) {
      output.lastUse = useOf(
          connection.awaitReply(xcb_randr_get_output_property_reply, useCookies[i], ignored, "use")
              .get());
    }
    state.outputs.push_back(std::move(output));
  }
  for (std::size_t i = 0; i < nameCookies.size(); ++i) {
    const auto name =
        connection.awaitReply(xcb_get_atom_name_reply, nameCookies[i], error, "get atom name");
    if (!name) return error;
    state.monitors[i].name.assign(
        xcb_get_atom_name_name(name.get()),
        static_cast<std::size_t>(xcb_get_atom_name_name_length(name.get())));
  }
  // The server lists only the monitors that show somewhere to clients that ask for active ones:
  // those without outputs, and those with an output on a CRTC that has a mode.
  for (auto& monitor : state.monitors) {
    // This needs the CRTCs and outputs to be filled in already. A monitor with two outputs, one
    // off and one on a CRTC with a mode, is active.
    monitor.active = monitor.outputs.empty() ||
                     std::any_of(monitor.outputs.begin(), monitor.outputs.end(), [&](auto id) {
                       const auto* output = state.output(id);
                       // An output that is on no CRTC has crtc 0, which matches no CRTC's id, so
                       // the lookup gives null and the output does not count.
                       const auto* crtc = output ? state.crtc(output->crtc) : nullptr;
                       return crtc && crtc->mode != 0;
                     });
  }
  // A connection lost during the property reads shows up only in the dropped errors. Without this
  // check, a state that lacks EDIDs and marks for that reason would pass as complete.
  if (auto broken = connection.lost()) return *broken;
  return state;
}

}  // namespace orva::x11
