#include "environment/x_clipboard_owner.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <variant>

#include "platform/x11/x_connection.h"

namespace orva::x11::test {

struct XClipboardOwner::Connection {
  std::unique_ptr<XConnection> x;
};

XClipboardOwner::XClipboardOwner(const std::string& displayName, std::string text,
                                 std::vector<std::string> markers)
    : x_(std::make_unique<Connection>()), text_(std::move(text)), markers_(std::move(markers)) {
  auto opened = XConnection::open(displayName);
  if (!std::holds_alternative<std::unique_ptr<XConnection>>(opened)) return;
  x_->x = std::move(std::get<std::unique_ptr<XConnection>>(opened));
  xcb_connection_t* c = x_->x->get();

  window_ = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_->x->root(), 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  clipboard_ = x_->x->atom("CLIPBOARD");
  targets_ = x_->x->atom("TARGETS");
  utf8_ = x_->x->atom("UTF8_STRING");
  stop_ = x_->x->atom("ORVA_TEST_CLIPBOARD_OWNER_STOP");
  for (const auto& marker : markers_) markerAtoms_.push_back(x_->x->atom(marker));

  xcb_set_selection_owner(c, window_, clipboard_, XCB_CURRENT_TIME);
  X11Error error;
  auto owner = x_->x->awaitReply(xcb_get_selection_owner_reply,
                                 xcb_get_selection_owner(c, clipboard_), error, "owner");
  ready_ = owner && owner->owner == window_;
  thread_ = std::thread([this] { run(); });
}

XClipboardOwner::~XClipboardOwner() {
  if (!thread_.joinable()) return;
  x_->x->sendClientMessage(window_, window_, stop_, XCB_EVENT_MASK_NO_EVENT, {});
  thread_.join();
}

std::string XClipboardOwner::nameOf(std::uint32_t atom) const {
  X11Error error;
  auto reply = x_->x->awaitReply(xcb_get_atom_name_reply, xcb_get_atom_name(x_->x->get(), atom),
                                 error, "GetAtomName");
  if (!reply) return {};
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

void XClipboardOwner::run() {
  while (auto* raw = xcb_wait_for_event(x_->x->get())) {
    XEvent event(raw);
    const int type = event->response_type & 0x7f;
    if (type == XCB_SELECTION_REQUEST) {
      answer(raw);
    } else if (type == XCB_CLIENT_MESSAGE &&
               reinterpret_cast<const xcb_client_message_event_t*>(raw)->type == stop_) {
      return;
    }
    // After a selection clear there is nothing more to answer; requests stop coming by themselves.
  }
}

void XClipboardOwner::answer(const void* event) {
  const auto* request = static_cast<const xcb_selection_request_event_t*>(event);
  xcb_connection_t* c = x_->x->get();
  // Clients older than the conventions name no property: the answer goes under the target.
  const xcb_atom_t property = request->property != XCB_NONE ? request->property : request->target;
  bool answered = true;
  if (request->target == targets_) {
    std::vector<xcb_atom_t> offered = {targets_, utf8_};
    offered.insert(offered.end(), markerAtoms_.begin(), markerAtoms_.end());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(offered.size()), offered.data());
  } else if (request->target == utf8_) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, utf8_, 8,
                        static_cast<std::uint32_t>(text_.size()), text_.data());
  } else if (std::ranges::find(markerAtoms_, request->target) != markerAtoms_.end()) {
    constexpr std::string_view kMarkerContent = "secret";
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, request->target, 8,
                        static_cast<std::uint32_t>(kMarkerContent.size()), kMarkerContent.data());
  } else {
    answered = false;
  }

  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = request->time;
  notify.requestor = request->requestor;
  notify.selection = request->selection;
  notify.target = request->target;
  notify.property = answered ? property : XCB_NONE;
  xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&notify));
  x_->x->flush();

  const std::string target = nameOf(request->target);
  std::lock_guard hold(lock_);
  requests_.push_back(target);
  asked_.notify_all();
}

bool XClipboardOwner::waitForRequest(const std::string& target) {
  std::unique_lock hold(lock_);
  return asked_.wait_for(hold, std::chrono::seconds(5),
                         [&] { return std::ranges::find(requests_, target) != requests_.end(); });
}

std::vector<std::string> XClipboardOwner::requests() const {
  std::lock_guard hold(lock_);
  return requests_;
}

}  // namespace orva::x11::test
