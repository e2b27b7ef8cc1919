#include "platform/x11/xtest_input_events.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>
#include "platform/x11/xcb_xkb.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/log/logger.h"
#include "platform/x11/keyboard_map.h"
#include "platform/x11/wheel_clicks.h"
#include "platform/x11/x_connection.h"
#include "platform/x11/xsettings.h"

namespace orva::x11 {
namespace {

const Logger kInputLog(LogCategory::session);

// The wheel buttons of the X pointer.
constexpr int kWheelUp = 4;
constexpr int kWheelDown = 5;
constexpr int kWheelLeft = 6;
constexpr int kWheelRight = 7;

int rootScreenNumber(const XConnection& x) {
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(x.get()));
  for (int index = 0; roots.rem > 0; ++index, xcb_screen_next(&roots)) {
    if (roots.data->root == x.root()) return index;
  }
  return 0;
}

// Lending more keys at once would make each map change every client has to read bigger, for
// little: a text mostly repeats the characters it has.
constexpr std::size_t kMostLentKeys = 16;

// Waits until the server has dealt with everything sent so far.
void roundTrip(const XConnection& x) {
  X11Error error;
  x.awaitReply(xcb_get_input_focus_reply, xcb_get_input_focus(x.get()), error, "GetInputFocus");
}

}  // namespace

struct XTestInputEvents::Impl {
  std::string displayName;
  std::chrono::milliseconds remapSettle;
  std::unique_ptr<XConnection> x;
  bool reportedUnreachable = false;

  KeyboardMap keyboard;
  bool keyboardStale = true;
  // The keys lent to characters that no key gives; found once, kept for this object's life.
  std::optional<std::vector<std::uint8_t>> spareKeycodes;
  std::size_t keysLent = 0;
  // Whether the server has XKB, asked once per connection; without it there is one group.
  std::optional<bool> hasKeyboardGroups;
  // The keyboard group in force, as last read or told by the server; none: to be read. Kept only
  // while the server tells of group changes (xkbFirstEvent is then its XKB event code).
  std::optional<int> group;
  std::uint8_t xkbFirstEvent = 0;
  // The request whose answer says the server has caught up; none while nothing is asked.
  std::optional<unsigned int> catchUpRequest;
  WheelClicks wheel;

  // The connection, opened on first use; none while no server with XTEST can be reached.
  XConnection* connection() {
    if (x && x->lost()) {
      kInputLog.error("input: the connection to the X server broke");
      x.reset();
      keyboardStale = true;
    }
    if (!x) open();
    if (x) takeNotices();
    return x.get();
  }

  void open() {
    auto opened = XConnection::open(displayName);
    if (auto* error = std::get_if<X11Error>(&opened)) {
      reportOnce(error->description);
      return;
    }
    auto connection = std::move(std::get<std::unique_ptr<XConnection>>(opened));
    if (!connection->has(xcb_test_id)) {
      reportOnce("the X server has no XTEST extension");
      return;
    }
    x = std::move(connection);
    reportedUnreachable = false;
    keyboardStale = true;
    hasKeyboardGroups.reset();
    group.reset();
    xkbFirstEvent = 0;
    catchUpRequest.reset();
  }

  void reportOnce(const std::string& problem) {
    if (reportedUnreachable) return;
    reportedUnreachable = true;
    kInputLog.error("input: no events can be posted: {}", problem);
  }

  // Every client hears of a keyboard map change, ours included; the copy is read again lazily.
  // A group change is told with the group itself.
  void takeNotices() {
    while (auto event = x->pollEvent()) {
      const int type = event->response_type & 0x7f;
      if (type == XCB_MAPPING_NOTIFY) {
        const auto* notice = reinterpret_cast<const xcb_mapping_notify_event_t*>(event.get());
        if (notice->request == XCB_MAPPING_KEYBOARD) keyboardStale = true;
      } else if (xkbFirstEvent != 0 && type == xkbFirstEvent) {
        const auto* notice = reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event.get());
        if (notice->xkbType == XCB_XKB_STATE_NOTIFY) group = notice->group;
      }
    }
  }

  const KeyboardMap& keyboardMap() {
    if (!keyboardStale) return keyboard;
    const xcb_setup_t* setup = xcb_get_setup(x->get());
    const int count = setup->max_keycode - setup->min_keycode + 1;
    X11Error error;
    auto reply = x->awaitReply(
        xcb_get_keyboard_mapping_reply,
        xcb_get_keyboard_mapping(x->get(), setup->min_keycode, static_cast<std::uint8_t>(count)),
        error, "GetKeyboardMapping");
    if (!reply) {
      kInputLog.error("input: {}", error.description);
      keyboard = KeyboardMap();
      return keyboard;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    keyboard = KeyboardMap(setup->min_keycode, reply->keysyms_per_keycode,
                           std::vector<std::uint32_t>(keysyms, keysyms + length));
    keyboardStale = false;
    if (!spareKeycodes) {
      spareKeycodes = keyboard.unusedKeycodes(kMostLentKeys);
      if (spareKeycodes->empty()) {
        kInputLog.error("input: every key is taken; characters without a key are lost");
      }
    }
    return keyboard;
  }

  bool fake(std::uint8_t type, std::uint8_t detail, ScreenPoint at = {}) {
    XConnection* connection = this->connection();
    if (!connection) return false;
    xcb_test_fake_input(connection->get(), type, detail, XCB_CURRENT_TIME, connection->root(),
                        static_cast<std::int16_t>(at.x), static_cast<std::int16_t>(at.y), 0);
    connection->flush();
    return true;
  }

  bool click(int button, int times) {
    for (int i = 0; i < times; ++i) {
      const auto detail = static_cast<std::uint8_t>(button);
      if (!fake(XCB_BUTTON_PRESS, detail) || !fake(XCB_BUTTON_RELEASE, detail)) return false;
    }
    return true;
  }

  std::span<const std::uint8_t> spares() const {
    if (!spareKeycodes) return {};
    return *spareKeycodes;
  }

  // The keyboard group in force now; the first without XKB. Asked of the server only when it
  // does not tell of group changes, or before it told of one.
  int activeGroup() {
    if (!hasKeyboardGroups) {
      X11Error error;
      auto reply = x->awaitReply(
          xcb_xkb_use_extension_reply,
          xcb_xkb_use_extension(x->get(), XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), error,
          "XkbUseExtension");
      hasKeyboardGroups = reply && reply->supported;
      if (*hasKeyboardGroups) hearGroupChanges();
    }
    if (!*hasKeyboardGroups) return 0;
    if (group) return *group;
    X11Error error;
    auto state =
        x->awaitReply(xcb_xkb_get_state_reply, xcb_xkb_get_state(x->get(), XCB_XKB_ID_USE_CORE_KBD),
                      error, "XkbGetState");
    if (!state) return 0;
    if (xkbFirstEvent != 0) group = state->group;
    return state->group;
  }

  // Asks the server to tell this connection whenever the keyboard group changes, and nothing
  // else of the keyboard's state (each modifier pressed would be a notice too).
  void hearGroupChanges() {
    xcb_xkb_select_events_details_t details{};
    details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    const auto refused = x->check(
        xcb_xkb_select_events_aux_checked(x->get(), XCB_XKB_ID_USE_CORE_KBD,
                                          XCB_XKB_EVENT_TYPE_STATE_NOTIFY, 0, 0, 0, 0, &details),
        "XkbSelectEvents");
    const auto* xkb = xcb_get_extension_data(x->get(), &xcb_xkb_id);
    if (!refused && xkb && xkb->present) xkbFirstEvent = xkb->first_event;
  }

  void remap(std::uint8_t keycode, std::uint32_t keysym) {
    // The same keysym on both levels, so a Shift held at the desktop changes nothing. A key of
    // one group gives it whichever group is active.
    const std::array<xcb_keysym_t, 2> keysyms = {keysym, keysym};
    xcb_change_keyboard_mapping(x->get(), 1, keycode, 2, keysyms.data());
  }
};

XTestInputEvents::XTestInputEvents(std::string displayName, std::chrono::milliseconds remapSettle)
    : impl_(std::make_unique<Impl>()) {
  impl_->displayName = std::move(displayName);
  impl_->remapSettle = remapSettle;
}

XTestInputEvents::~XTestInputEvents() {
  finishTyping();
  // The last releases must reach the server's input queue before the connection closes.
  if (impl_->x && !impl_->x->lost()) roundTrip(*impl_->x);
}

std::optional<ScreenRect> XTestInputEvents::screenBounds() {
  XConnection* x = impl_->connection();
  if (!x) return std::nullopt;
  return ScreenRect{0, 0, x->screen().width_in_pixels, x->screen().height_in_pixels};
}

std::optional<ScreenPoint> XTestInputEvents::pointer() {
  XConnection* x = impl_->connection();
  if (!x) return std::nullopt;
  X11Error error;
  auto reply = x->awaitReply(xcb_query_pointer_reply, xcb_query_pointer(x->get(), x->root()), error,
                             "QueryPointer");
  if (!reply) return std::nullopt;
  return ScreenPoint{reply->root_x, reply->root_y};
}

std::chrono::milliseconds XTestInputEvents::doubleClickInterval() {
  XConnection* x = impl_->connection();
  if (!x) return kDefaultDoubleClickInterval;
  const xcb_atom_t selection = x->atom("_XSETTINGS_S" + std::to_string(rootScreenNumber(*x)));
  const xcb_atom_t property = x->atom("_XSETTINGS_SETTINGS");
  if (selection == XCB_ATOM_NONE || property == XCB_ATOM_NONE) return kDefaultDoubleClickInterval;
  X11Error error;
  auto owner =
      x->awaitReply(xcb_get_selection_owner_reply, xcb_get_selection_owner(x->get(), selection),
                    error, "GetSelectionOwner");
  if (!owner || owner->owner == XCB_WINDOW_NONE) return kDefaultDoubleClickInterval;
  constexpr std::uint32_t kMaxWords = 1u << 16;
  auto settings = x->awaitReply(xcb_get_property_reply,
                                xcb_get_property(x->get(), 0, owner->owner, property,
                                                 XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxWords),
                                error, "GetProperty");
  if (!settings || settings->format != 8) return kDefaultDoubleClickInterval;
  const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(settings.get()));
  const auto length = static_cast<std::size_t>(xcb_get_property_value_length(settings.get()));
  auto milliseconds = XSettings::integer(ByteView(data, length), "Net/DoubleClickTime");
  if (!milliseconds || *milliseconds <= 0) return kDefaultDoubleClickInterval;
  return std::chrono::milliseconds(*milliseconds);
}

bool XTestInputEvents::moveTo(ScreenPoint point) {
  // Detail 0 asks for an absolute position on the root window.
  return impl_->fake(XCB_MOTION_NOTIFY, 0, point);
}

bool XTestInputEvents::button(int button, bool down) {
  if (button < 1 || button > 3) return false;
  return impl_->fake(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                     static_cast<std::uint8_t>(button));
}

bool XTestInputEvents::scroll(const PixelScroll& scroll) {
  if (scroll.dx == 0 && scroll.dy == 0) return impl_->connection() != nullptr;
  const WheelClicks::Clicks clicks = impl_->wheel.add(scroll.dx, scroll.dy);
  const bool vertical = clicks.vertical >= 0 ? impl_->click(kWheelUp, clicks.vertical)
                                             : impl_->click(kWheelDown, -clicks.vertical);
  const bool horizontal = clicks.horizontal >= 0 ? impl_->click(kWheelLeft, clicks.horizontal)
                                                 : impl_->click(kWheelRight, -clicks.horizontal);
  return vertical && horizontal;
}

std::optional<KeyPosition> XTestInputEvents::findKey(std::uint32_t keysym) {
  if (!impl_->connection()) return std::nullopt;
  const KeyboardMap& map = impl_->keyboardMap();
  return map.find(keysym, impl_->activeGroup(), impl_->spares());
}

bool XTestInputEvents::key(std::uint8_t keycode, bool down) {
  XConnection* x = impl_->connection();
  // Keycodes below the server's first one (0 above all) are no key at all.
  if (!x || keycode < xcb_get_setup(x->get())->min_keycode) return false;
  return impl_->fake(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode);
}

std::vector<std::uint8_t> XTestInputEvents::lendKeys(std::span<const std::uint32_t> keysyms) {
  if (!impl_->connection()) return {};
  impl_->keyboardMap();
  const std::span<const std::uint8_t> spares = impl_->spares();
  const std::size_t count = std::min(keysyms.size(), spares.size());
  for (std::size_t i = 0; i < count; ++i) impl_->remap(spares[i], keysyms[i]);
  impl_->keysLent = std::max(impl_->keysLent, count);
  roundTrip(*impl_->x);
  return {spares.begin(), spares.begin() + static_cast<std::ptrdiff_t>(count)};
}

void XTestInputEvents::awaitServer() {
  if (XConnection* x = impl_->connection()) roundTrip(*x);
}

void XTestInputEvents::askCaughtUp() {
  XConnection* x = impl_->connection();
  if (!x || impl_->catchUpRequest) return;
  impl_->catchUpRequest = xcb_get_input_focus(x->get()).sequence;
  x->flush();
}

bool XTestInputEvents::caughtUp() {
  if (!impl_->catchUpRequest) return true;
  XConnection* x = impl_->connection();
  // A connection gone (or opened anew) has nothing left to catch up with.
  if (!x || !impl_->catchUpRequest) return true;
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (xcb_poll_for_reply(x->get(), *impl_->catchUpRequest, &reply, &error) == 0) return false;
  std::free(reply);
  std::free(error);
  impl_->catchUpRequest.reset();
  return true;
}

std::chrono::milliseconds XTestInputEvents::remapSettle() const { return impl_->remapSettle; }

void XTestInputEvents::finishTyping() {
  const std::size_t lent = std::exchange(impl_->keysLent, 0);
  if (lent == 0 || !impl_->connection()) return;
  const std::span<const std::uint8_t> spares = impl_->spares();
  for (std::size_t i = 0; i < lent && i < spares.size(); ++i) {
    impl_->remap(spares[i], KeyboardMap::kNoSymbol);
  }
  roundTrip(*impl_->x);
}

}  // namespace orva::x11
