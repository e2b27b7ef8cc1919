/*
 * Acts as a separate X client that changes monitors and the screen's physical size over its own
 * connection. The constructor connects, finds the root window and announces RandR 1.5; the
 * requests that follow use that root. Changes are sent as checked requests and waited for, so each
 * result tells whether the server accepted the change. A caller must see connected() true before
 * using the other methods.
 */
#include "randr_control.h"

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <memory>

namespace orva::x11::test {
namespace {

// xcb hands out replies and errors as malloc memory that the caller must release with free, not
// delete.
struct Free {
  void operator()(void* memory) const { std::free(memory); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

}  // namespace

RandrControl::RandrControl(const std::string& displayName) {
  xcb_connection_t* connection = xcb_connect(displayName.c_str(), nullptr);
  // xcb_connect reports failure through an error state, not a null pointer, and even a failed
  // connection has to be disconnected to release it.
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return;
  }
  connection_ = connection;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  // The reply is waited for and then dropped; its content has no effect on connected().
  Owned<xcb_randr_query_version_reply_t> version(xcb_randr_query_version_reply(
      connection_, xcb_randr_query_version(connection_, 1, 5), nullptr));
}

RandrControl::~RandrControl() {
  if (connection_) xcb_disconnect(connection_);
}

xcb_atom_t RandrControl::atom(const std::string& name) {
  // The 0 means the atom is created if the name is new to the server. Without a reply the result
  // is XCB_ATOM_NONE.
  Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// xcb_randr_set_monitor leaves one of its four request parts unset, so the request it sends
// has whatever length the stack held (libxcb 1.15): the request is put together here instead.
bool RandrControl::setMonitor(const std::string& name, ScreenRect bounds, bool primary) {
  // Zeroed structures leave the output count at 0, which is what makes the monitor show on no
  // output.
  xcb_randr_set_monitor_request_t header{};
  header.window = root_;
  xcb_randr_monitor_info_t monitor{};
  monitor.name = atom(name);
  monitor.primary = primary ? 1 : 0;
  monitor.x = static_cast<std::int16_t>(bounds.x);
  monitor.y = static_cast<std::int16_t>(bounds.y);
  monitor.width = static_cast<std::uint16_t>(bounds.width);
  monitor.height = static_cast<std::uint16_t>(bounds.height);
  monitor.width_in_millimeters = 300;
  monitor.height_in_millimeters = 200;
  static const xcb_protocol_request_t kRequest = {
      .count = 2, .ext = &xcb_randr_id, .opcode = XCB_RANDR_SET_MONITOR, .isvoid = 1};
  // xcb_send_request may use the two entries before the vector it is given, so the real parts
  // start at index 2 and the count in kRequest is 2.
  iovec parts[4] = {};
  parts[2] = {&header, sizeof header};
  parts[3] = {&monitor, sizeof monitor};
  const xcb_void_cookie_t cookie{
      xcb_send_request(connection_, XCB_REQUEST_CHECKED, parts + 2, &kRequest)};
  Owned<xcb_generic_error_t> error(xcb_request_check(connection_, cookie));
  return !error;
}

bool RandrControl::deleteMonitor(const std::string& name) {
  Owned<xcb_generic_error_t> error(xcb_request_check(
      connection_, xcb_randr_delete_monitor_checked(connection_, root_, atom(name))));
  return !error;
}

bool RandrControl::changePhysicalSize() {
  Owned<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr));
  if (!geometry) return false;
  // The pixel size is sent back as read, and the width in millimetres differs at each request: 310
  // on the first, 320 on the second.
  const std::uint32_t widthMm = 300 + 10 * static_cast<std::uint32_t>(++physicalSizeChanges_);
  Owned<xcb_generic_error_t> error(xcb_request_check(
      connection_, xcb_randr_set_screen_size_checked(connection_, root_, geometry->width,
                                                     geometry->height, widthMm, 200)));
  return !error;
}

}  // namespace orva::x11::test
