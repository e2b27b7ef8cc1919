/*
 * Turns each change into a single RandR request and waits until the server has accepted or refused
 * it. Requests without a reply are sent in their checked form and handed to the connection's
 * check, while those with a reply go through awaitReply, where a missing reply means an error.
 * Monitor names and property names travel as atoms. Many sizes and positions are narrowed to the
 * 16 bits the protocol gives them, so callers must pass values that fit.
 */
#include "platform/x11/randr_requests.h"

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <fmt/format.h>

#include "platform/x11/x_connection.h"

namespace orva::x11::RandrRequests {
namespace {

xcb_atom_t atomOf(const XConnection& connection, const std::string& name) {
  return connection.atom(name);
}

}  // namespace

// Requests on one connection run in the order sent, so whatever follows this one already runs
// under the grab, without waiting here. The connection is held by reference and must outlive the
// grab.
ServerGrab::ServerGrab(const XConnection& connection) : connection_(connection) {
  xcb_grab_server(connection_.get());
}

// xcb only buffers the ungrab. Without the flush, other clients could stay locked out until
// something else on this connection sent the buffer.
ServerGrab::~ServerGrab() {
  xcb_ungrab_server(connection_.get());
  connection_.flush();
}

// Pixels go out in 16 bits but millimetres in 32, so width and height must not exceed 65535.
Result setScreenSize(const XConnection& connection, const RandrState::Screen& screen) {
  return connection.check(
      xcb_randr_set_screen_size_checked(
          connection.get(), connection.root(), static_cast<std::uint16_t>(screen.width),
          static_cast<std::uint16_t>(screen.height), screen.mmWidth, screen.mmHeight),
      "randr set screen size");
}

// Can fail in two ways: an X error, which leaves no reply, or a reply whose status is not success,
// as when configTimestamp is out of date. To turn a CRTC off, mode must be 0 and outputs empty
// together; the server refuses one without the other.
Result setCrtc(const XConnection& connection, std::uint32_t configTimestamp,
               const RandrLayout::Crtc& crtc) {
  X11Error error;
  const auto reply = connection.awaitReply(
      xcb_randr_set_crtc_config_reply,
      xcb_randr_set_crtc_config(
          connection.get(), crtc.id, XCB_CURRENT_TIME, configTimestamp,
          static_cast<std::int16_t>(crtc.x), static_cast<std::int16_t>(crtc.y), crtc.mode,
          crtc.rotation, static_cast<std::uint32_t>(crtc.outputs.size()), crtc.outputs.data()),
      error, "randr set crtc config");
  if (!reply) return error;
  // The code stored here is a RandR status and not an X error number, so a 2 from this path does
  // not mean BadValue.
  if (reply->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
    return X11Error{
        X11Error::Kind::request, reply->status,
        fmt::format("randr set crtc config of {} refused (status {})", crtc.id, reply->status)};
  }
  return std::nullopt;
}

// Sets the pending transform only; the picture changes at the next setCrtc on the same CRTC. The
// matrix goes row by row, and the filter gets no parameters.
Result setTransform(const XConnection& connection, std::uint32_t crtc,
                    const RandrLayout::Transform& transform) {
  xcb_render_transform_t matrix{};
  const auto& m = transform.matrix;
  matrix = {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]};
  return connection.check(
      xcb_randr_set_crtc_transform_checked(connection.get(), crtc, matrix,
                                           static_cast<std::uint16_t>(transform.filter.size()),
                                           transform.filter.data(), 0, nullptr),
      "randr set crtc transform");
}

std::vector<std::pair<std::uint32_t, RandrLayout::Transform>> transforms(
    const XConnection& connection, const std::vector<RandrState::Crtc>& crtcs) {
  // All requests are sent before the first reply is awaited, so the whole list costs about one
  // round trip instead of one per CRTC.
  std::vector<xcb_randr_get_crtc_transform_cookie_t> cookies;
  for (const auto& crtc : crtcs) {
    cookies.push_back(xcb_randr_get_crtc_transform(connection.get(), crtc.id));
  }
  std::vector<std::pair<std::uint32_t, RandrLayout::Transform>> found;
  for (std::size_t i = 0; i < crtcs.size(); ++i) {
    X11Error ignored;
    const auto reply = connection.awaitReply(xcb_randr_get_crtc_transform_reply, cookies[i],
                                             ignored, "randr get crtc transform");
    // A CRTC that gives no reply is left out, so the result can be shorter than the input; match
    // entries by the id in each pair, not by position.
    if (!reply) continue;
    const auto& t = reply->current_transform;
    // Reads the transform in effect, not one still pending. The filter name comes without a
    // terminating zero, so its length has to be passed along.
    RandrLayout::Transform transform{
        {t.matrix11, t.matrix12, t.matrix13, t.matrix21, t.matrix22, t.matrix23, t.matrix31,
         t.matrix32, t.matrix33},
        std::string(xcb_randr_get_crtc_transform_current_filter_name(reply.get()),
                    static_cast<std::size_t>(
                        xcb_randr_get_crtc_transform_current_filter_name_length(reply.get())))};
    found.emplace_back(crtcs[i].id, std::move(transform));
  }
  return found;
}

Result setPrimary(const XConnection& connection, std::uint32_t output) {
  return connection.check(
      xcb_randr_set_output_primary_checked(connection.get(), connection.root(), output),
      "randr set output primary");
}

// libxcb's own xcb_randr_set_monitor leaves a part of its request unset (1.15), so the server
// reads garbage for a length: the request is put together here.
Result setMonitor(const XConnection& connection, const RandrLayout::Monitor& monitor) {
  xcb_randr_set_monitor_request_t header{};
  header.window = connection.root();
  xcb_randr_monitor_info_t info{};
  info.name = atomOf(connection, monitor.name);
  info.primary = monitor.primary ? 1 : 0;
  // Marks the monitor as a client's own, which is what RandrLayoutWriter looks at before it
  // compares or deletes one.
  info.automatic = 0;
  info.nOutput = static_cast<std::uint16_t>(monitor.outputs.size());
  info.x = static_cast<std::int16_t>(monitor.x);
  info.y = static_cast<std::int16_t>(monitor.y);
  info.width = static_cast<std::uint16_t>(monitor.width);
  info.height = static_cast<std::uint16_t>(monitor.height);
  info.width_in_millimeters = monitor.mmWidth;
  info.height_in_millimeters = monitor.mmHeight;
  // The count covers the three parts filled below: header, monitor info and output ids. The
  // request has no reply, hence isvoid.
  static const xcb_protocol_request_t kRequest = {
      .count = 3, .ext = &xcb_randr_id, .opcode = XCB_RANDR_SET_MONITOR, .isvoid = 1};
  // xcb uses the two entries in front of the vector it is given, so the array starts with two
  // spare ones and parts + 2 is passed. The parts are 8, 24 and 4 bytes per output, all multiples
  // of four, so no padding is needed: two outputs make 40 bytes.
  iovec parts[5] = {};
  parts[2] = {&header, sizeof header};
  parts[3] = {&info, sizeof info};
  // iovec has no const pointer, hence the cast; the ids are only read.
  parts[4] = {const_cast<std::uint32_t*>(monitor.outputs.data()),
              monitor.outputs.size() * sizeof(std::uint32_t)};
  // The checked flag keeps an error for this cookie, where check can collect it; otherwise it
  // would arrive among the events. xcb fills in the opcodes and the length of the header.
  const xcb_void_cookie_t cookie{
      xcb_send_request(connection.get(), XCB_REQUEST_CHECKED, parts + 2, &kRequest)};
  return connection.check(cookie, "randr set monitor");
}

Result deleteMonitor(const XConnection& connection, const std::string& name) {
  return connection.check(xcb_randr_delete_monitor_checked(connection.get(), connection.root(),
                                                           atomOf(connection, name)),
                          "randr delete monitor");
}

// The server picks the id that is returned, so the one in info stays 0. The new mode belongs to no
// output until addOutputMode attaches it, and the server refuses a name that another mode already
// has.
std::variant<std::uint32_t, X11Error> createMode(const XConnection& connection,
                                                 const std::string& name,
                                                 const ModeTiming& timing) {
  xcb_randr_mode_info_t info{};
  info.width = static_cast<std::uint16_t>(timing.width);
  info.height = static_cast<std::uint16_t>(timing.height);
  info.dot_clock = timing.dotClock;
  info.hsync_start = static_cast<std::uint16_t>(timing.hSyncStart);
  info.hsync_end = static_cast<std::uint16_t>(timing.hSyncEnd);
  info.htotal = static_cast<std::uint16_t>(timing.hTotal);
  info.vsync_start = static_cast<std::uint16_t>(timing.vSyncStart);
  info.vsync_end = static_cast<std::uint16_t>(timing.vSyncEnd);
  info.vtotal = static_cast<std::uint16_t>(timing.vTotal);
  info.name_len = static_cast<std::uint16_t>(name.size());
  // Exactly one polarity flag is set for each sync, so neither is left unstated.
  info.mode_flags = (timing.negativeHSync ? XCB_RANDR_MODE_FLAG_HSYNC_NEGATIVE
                                          : XCB_RANDR_MODE_FLAG_HSYNC_POSITIVE) |
                    (timing.negativeVSync ? XCB_RANDR_MODE_FLAG_VSYNC_NEGATIVE
                                          : XCB_RANDR_MODE_FLAG_VSYNC_POSITIVE);
  X11Error error;
  const auto reply = connection.awaitReply(
      xcb_randr_create_mode_reply,
      xcb_randr_create_mode(connection.get(), connection.root(), info,
                            static_cast<std::uint32_t>(name.size()), name.data()),
      error, "randr create mode");
  if (!reply) return error;
  return reply->mode;
}

// Comes last when a mode is taken down: the server refuses while an output still lists it, so
// deleteOutputMode goes first.
Result destroyMode(const XConnection& connection, std::uint32_t mode) {
  return connection.check(xcb_randr_destroy_mode_checked(connection.get(), mode),
                          "randr destroy mode");
}

Result addOutputMode(const XConnection& connection, std::uint32_t output, std::uint32_t mode) {
  return connection.check(xcb_randr_add_output_mode_checked(connection.get(), output, mode),
                          "randr add output mode");
}

// Refused while the output's CRTC still shows the mode, so the CRTC must be switched off or given
// another mode beforehand.
Result deleteOutputMode(const XConnection& connection, std::uint32_t output, std::uint32_t mode) {
  return connection.check(xcb_randr_delete_output_mode_checked(connection.get(), output, mode),
                          "randr delete output mode");
}

// Stored as three 32-bit cardinals in the order vendor, product, serial, which a reader of the
// property must follow. Replace mode means that marking an output again overwrites the old mark
// and does not append to it.
Result setMark(const XConnection& connection, std::uint32_t output, const VirtualMark& mark) {
  const std::uint32_t words[3] = {mark.vendor, mark.product, mark.serial};
  return connection.check(
      xcb_randr_change_output_property_checked(
          connection.get(), output, atomOf(connection, RandrState::kMarkProperty),
          XCB_ATOM_CARDINAL, 32, XCB_PROP_MODE_REPLACE, 3, words),
      "randr change output property");
}

// Removes the identity only; the property written by setUse stays on the output.
Result deleteMark(const XConnection& connection, std::uint32_t output) {
  return connection.check(
      xcb_randr_delete_output_property_checked(connection.get(), output,
                                               atomOf(connection, RandrState::kMarkProperty)),
      "randr delete output property");
}

// A single 32-bit cardinal under its own property, independent of the mark, and replaced on every
// call.
Result setUse(const XConnection& connection, std::uint32_t output, std::uint32_t use) {
  return connection.check(
      xcb_randr_change_output_property_checked(
          connection.get(), output, atomOf(connection, RandrState::kUseProperty), XCB_ATOM_CARDINAL,
          32, XCB_PROP_MODE_REPLACE, 1, &use),
      "randr change output property");
}

}  // namespace orva::x11::RandrRequests
