#include "platform/x11/pointer_place.h"

#include <xcb/xinput.h>

#include <utility>

namespace orva::x11 {
namespace {

// 2.2: raw events reach root-window listeners even while another client holds a grab (2.1), and
// the server knows the client's version before the selection is made.
constexpr std::uint16_t kInputMajor = 2;
constexpr std::uint16_t kInputMinor = 2;

bool speaksInput22(const XConnection& connection) {
  if (!connection.has(xcb_input_id)) return false;
  X11Error error;
  const auto version =
      connection.awaitReply(xcb_input_xi_query_version_reply,
                            xcb_input_xi_query_version(connection.get(), kInputMajor, kInputMinor),
                            error, "xi query version");
  return version &&
         (version->major_version > kInputMajor ||
          (version->major_version == kInputMajor && version->minor_version >= kInputMinor));
}

std::optional<X11Error> selectRawMotion(const XConnection& connection) {
  struct {
    xcb_input_event_mask_t head;
    std::uint32_t mask;
  } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
  return connection.check(
      xcb_input_xi_select_events_checked(connection.get(), connection.root(), 1, &selection.head),
      "xi select events");
}

}  // namespace

PointerPlace::PointerPlace(const XConnection& connection) : connection_(connection) {
  // A server that cannot say when the pointer moves is asked at every look.
  if (!speaksInput22(connection) || selectRawMotion(connection)) return;
  inputOpcode_ = xcb_get_extension_data(connection.get(), &xcb_input_id)->major_opcode;
}

PointerPlace::~PointerPlace() { forgetAhead(); }

bool PointerPlace::noted(const xcb_generic_event_t& event) {
  if (!inputOpcode_ || (event.response_type & 0x7F) != XCB_GE_GENERIC) return false;
  const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
  if (generic.extension != *inputOpcode_ || generic.event_type != XCB_INPUT_RAW_MOTION) {
    return false;
  }
  movedSinceAhead_ = true;
  return true;
}

xcb_query_pointer_cookie_t PointerPlace::ask() {
  if (aheadHolds()) return *std::exchange(ahead_, std::nullopt);
  forgetAhead();
  return xcb_query_pointer(connection_.get(), connection_.root());
}

void PointerPlace::discard(xcb_query_pointer_cookie_t asked) {
  xcb_discard_reply(connection_.get(), asked.sequence);
}

std::variant<std::optional<ScreenPoint>, X11Error> PointerPlace::take(
    xcb_query_pointer_cookie_t asked) {
  X11Error error;
  const auto reply = connection_.awaitReply(xcb_query_pointer_reply, asked, error, "query pointer");
  if (!reply) return error;
  if (!reply->same_screen) return std::optional<ScreenPoint>();
  return std::optional<ScreenPoint>(ScreenPoint{reply->root_x, reply->root_y});
}

void PointerPlace::forgetAhead() {
  if (ahead_) xcb_discard_reply(connection_.get(), std::exchange(ahead_, std::nullopt)->sequence);
}

void PointerPlace::askAhead() {
  // Only a watch that hears motion can tell whether an answer asked ahead still holds.
  if (!inputOpcode_) return;
  forgetAhead();
  ahead_ = xcb_query_pointer(connection_.get(), connection_.root());
  movedSinceAhead_ = false;
  connection_.flush();
}

}  // namespace orva::x11
