#include "environment/x_input_recorder.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "platform/x11/x_connection.h"

namespace orva::x11::test {
namespace {

constexpr auto kLongestWait = std::chrono::seconds(2);

void appendUtf8(std::string& text, char32_t point) {
  if (point < 0x80) {
    text.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    text.push_back(static_cast<char>(0xC0 | (point >> 6)));
    text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    text.push_back(static_cast<char>(0xE0 | (point >> 12)));
    text.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    text.push_back(static_cast<char>(0xF0 | (point >> 18)));
    text.push_back(static_cast<char>(0x80 | ((point >> 12) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | ((point >> 6) & 0x3F)));
    text.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

// The character a keysym types, for the keysyms the tests use.
std::optional<char32_t> characterOf(std::uint32_t keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return keysym;
  if (keysym >= 0x01000100 && keysym <= 0x0110ffff) return keysym & 0x00ffffff;
  if (keysym == 0x20ac) return U'€';  // the euro sign's own keysym
  if (keysym == 0xff0d) return U'\n';
  if (keysym == 0xff09) return U'\t';
  return std::nullopt;
}

}  // namespace

struct XInputRecorder::Connection {
  std::unique_ptr<XConnection> x;
};

XInputRecorder::XInputRecorder(const std::string& displayName, bool windowManager)
    : x_(std::make_unique<Connection>()) {
  auto opened = XConnection::open(displayName);
  if (!std::holds_alternative<std::unique_ptr<XConnection>>(opened)) return;
  x_->x = std::move(std::get<std::unique_ptr<XConnection>>(opened));
  xcb_connection_t* c = x_->x->get();
  const xcb_screen_t& screen = x_->x->screen();

  window_ = xcb_generate_id(c);
  const std::uint32_t values[] = {
      1, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
             XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen.root, 0, 0, screen.width_in_pixels,
                    screen.height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen.root_visual,
                    XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, window_);
  if (windowManager) {
    const std::uint32_t redirect[] = {XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT |
                                      XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(c, screen.root, XCB_CW_EVENT_MASK, redirect);
  }
  stopAtom_ = atom("ORVA_TEST_RECORDER_STOP");
  // The window must be viewable before it can take the focus.
  for (int tries = 0; tries < 200; ++tries) {
    X11Error error;
    auto attributes = x_->x->awaitReply(xcb_get_window_attributes_reply,
                                        xcb_get_window_attributes(c, window_), error, "attrs");
    if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
  readKeyboardMap();
  ready_ = !x_->x->lost();
  thread_ = std::thread([this] { run(); });
}

XInputRecorder::~XInputRecorder() {
  if (!thread_.joinable()) return;
  x_->x->sendClientMessage(window_, window_, stopAtom_, XCB_EVENT_MASK_NO_EVENT, {});
  thread_.join();
}

std::uint32_t XInputRecorder::atom(const std::string& name) const { return x_->x->atom(name); }

void XInputRecorder::readKeyboardMap() {
  const xcb_setup_t* setup = xcb_get_setup(x_->x->get());
  X11Error error;
  const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto reply = x_->x->awaitReply(xcb_get_keyboard_mapping_reply,
                                 xcb_get_keyboard_mapping(x_->x->get(), setup->min_keycode, count),
                                 error, "GetKeyboardMapping");
  if (!reply) return;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
  std::lock_guard hold(lock_);
  firstKeycode_ = setup->min_keycode;
  perKeycode_ = reply->keysyms_per_keycode;
  keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
}

std::uint32_t XInputRecorder::keysymOf(std::uint8_t keycode, std::uint16_t state) {
  std::lock_guard hold(lock_);
  const std::size_t row = static_cast<std::size_t>(keycode - firstKeycode_) * perKeycode_;
  if (perKeycode_ < 2 || row + 1 >= keysyms_.size()) return 0;
  const std::uint32_t shifted = keysyms_[row + 1];
  return (state & kShiftMask) && shifted != 0 ? shifted : keysyms_[row];
}

void XInputRecorder::run() {
  while (auto* raw = xcb_wait_for_event(x_->x->get())) {
    XEvent event(raw);
    const int type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
      readKeyboardMap();
    } else if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
      const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(raw);
      record({type == XCB_KEY_PRESS ? Event::Kind::keyPress : Event::Kind::keyRelease,
              key->detail,
              keysymOf(key->detail, key->state),
              key->state,
              {key->root_x, key->root_y}});
    } else if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE) {
      const auto* button = reinterpret_cast<const xcb_button_press_event_t*>(raw);
      record({type == XCB_BUTTON_PRESS ? Event::Kind::buttonPress : Event::Kind::buttonRelease,
              button->detail,
              0,
              button->state,
              {button->root_x, button->root_y}});
    } else if (type == XCB_MOTION_NOTIFY) {
      const auto* motion = reinterpret_cast<const xcb_motion_notify_event_t*>(raw);
      record({Event::Kind::motion, 0, 0, motion->state, {motion->root_x, motion->root_y}});
    } else if (type == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(raw);
      if (message->type == stopAtom_) return;
      Event asked{Event::Kind::clientMessage, message->type, 0, 0, {}};
      std::copy_n(message->data.data32, 5, asked.data);
      record(asked);
    }
  }
}

void XInputRecorder::record(Event event) {
  std::lock_guard hold(lock_);
  events_.push_back(event);
  changed_.notify_all();
}

std::vector<XInputRecorder::Event> XInputRecorder::waitFor(
    const std::function<bool(const std::vector<Event>&)>& done) {
  std::unique_lock hold(lock_);
  changed_.wait_for(hold, kLongestWait, [&] { return done(events_); });
  return events_;
}

std::vector<XInputRecorder::Event> XInputRecorder::waitForCount(std::size_t count,
                                                                std::vector<Event::Kind> kinds) {
  const auto chosen = [&](const std::vector<Event>& events) {
    std::vector<Event> ofKinds;
    std::copy_if(events.begin(), events.end(), std::back_inserter(ofKinds), [&](const Event& e) {
      return std::find(kinds.begin(), kinds.end(), e.kind) != kinds.end();
    });
    return ofKinds;
  };
  return chosen(waitFor([&](const auto& events) { return chosen(events).size() >= count; }));
}

std::vector<XInputRecorder::Event> XInputRecorder::take() {
  std::lock_guard hold(lock_);
  return std::exchange(events_, {});
}

std::string XInputRecorder::textOf(const std::vector<Event>& events) {
  std::string text;
  for (const Event& event : events) {
    if (event.kind != Event::Kind::keyPress) continue;
    if (auto character = characterOf(event.keysym)) appendUtf8(text, *character);
  }
  return text;
}

ScreenPoint XInputRecorder::pointer() const {
  X11Error error;
  auto reply = x_->x->awaitReply(xcb_query_pointer_reply,
                                 xcb_query_pointer(x_->x->get(), x_->x->root()), error, "pointer");
  return reply ? ScreenPoint{reply->root_x, reply->root_y} : ScreenPoint{-1, -1};
}

std::uint16_t XInputRecorder::pointerButtons() const {
  X11Error error;
  auto reply = x_->x->awaitReply(xcb_query_pointer_reply,
                                 xcb_query_pointer(x_->x->get(), x_->x->root()), error, "pointer");
  return reply ? reply->mask & 0x1f00 : 0xffff;
}

std::vector<std::uint8_t> XInputRecorder::keysDown() const {
  X11Error error;
  auto reply =
      x_->x->awaitReply(xcb_query_keymap_reply, xcb_query_keymap(x_->x->get()), error, "keymap");
  std::vector<std::uint8_t> down;
  if (!reply) return {0};
  for (int keycode = 0; keycode < 256; ++keycode) {
    if (reply->keys[keycode / 8] & (1 << (keycode % 8))) {
      down.push_back(static_cast<std::uint8_t>(keycode));
    }
  }
  return down;
}

std::vector<std::uint8_t> XInputRecorder::keysGiving(std::uint32_t keysym) const {
  const_cast<XInputRecorder*>(this)->readKeyboardMap();
  std::lock_guard hold(lock_);
  std::vector<std::uint8_t> keys;
  for (std::size_t index = 0; perKeycode_ > 0 && index < keysyms_.size(); ++index) {
    if (keysyms_[index] == keysym) {
      keys.push_back(static_cast<std::uint8_t>(firstKeycode_ + index / perKeycode_));
    }
  }
  return keys;
}

void XInputRecorder::setRootProperty(const std::string& name, const std::string& type,
                                     const std::vector<std::uint32_t>& values) {
  xcb_change_property(x_->x->get(), XCB_PROP_MODE_REPLACE, x_->x->root(), atom(name), atom(type),
                      32, static_cast<std::uint32_t>(values.size()), values.data());
  X11Error error;
  x_->x->awaitReply(xcb_get_input_focus_reply, xcb_get_input_focus(x_->x->get()), error, "sync");
}

}  // namespace orva::x11::test

namespace orva::x11::test {

void XInputRecorder::publishDesktopSettings(const std::vector<std::uint8_t>& settings) {
  const std::uint32_t property = atom("_XSETTINGS_SETTINGS");
  xcb_change_property(x_->x->get(), XCB_PROP_MODE_REPLACE, window_, property, property, 8,
                      static_cast<std::uint32_t>(settings.size()), settings.data());
  xcb_set_selection_owner(x_->x->get(), window_, atom("_XSETTINGS_S0"), XCB_CURRENT_TIME);
  X11Error error;
  x_->x->awaitReply(xcb_get_input_focus_reply, xcb_get_input_focus(x_->x->get()), error, "sync");
}

}  // namespace orva::x11::test
