#include "platform/x11/dpms_state.h"

#include <xcb/dpms.h>

#include <memory>

#include "platform/x11/x_connection.h"

namespace orva::x11 {

bool DpmsState::monitorOff() const { return capable && enabled && level != Level::on; }

std::variant<DpmsState, X11Error> DpmsState::read(const std::string& displayName) {
  auto opened = XConnection::open(displayName);
  if (auto* error = std::get_if<X11Error>(&opened)) return *error;
  const auto& connection = *std::get<std::unique_ptr<XConnection>>(opened);
  DpmsState state;
  if (!connection.has(xcb_dpms_id)) return state;

  X11Error error;
  const auto capable = connection.awaitReply(
      xcb_dpms_capable_reply, xcb_dpms_capable(connection.get()), error, "dpms capable");
  if (!capable) return error;
  state.capable = capable->capable != 0;
  if (!state.capable) return state;

  const auto info = connection.awaitReply(xcb_dpms_info_reply, xcb_dpms_info(connection.get()),
                                          error, "dpms info");
  if (!info) return error;
  state.enabled = info->state != 0;
  // A level from a newer server than this program knows is no reason to call the monitor off.
  state.level = info->power_level <= XCB_DPMS_DPMS_MODE_OFF ? static_cast<Level>(info->power_level)
                                                            : Level::on;
  return state;
}

bool DpmsState::monitorOffNow(const std::string& displayName) {
  const auto answer = read(displayName);
  const auto* state = std::get_if<DpmsState>(&answer);
  return state && state->monitorOff();
}

}  // namespace orva::x11
