#include "platform/x11/x11_desktop_actions.h"

#include <xcb/xcb.h>
#include "platform/x11/xcb_xkb.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/log/logger.h"
#include "platform/x11/x_connection.h"

namespace orva::x11 {
namespace {

const Logger kActionsLog(LogCategory::session);

constexpr std::uint32_t kMaxWords = 1024;

}  // namespace

struct X11DesktopActions::Impl {
  std::string displayName;
  std::unique_ptr<XConnection> x;
  bool reportedUnreachable = false;
  std::optional<bool> hasKeyboardGroups;

  XConnection* connection() {
    if (x && x->lost()) x.reset();
    if (!x) {
      auto opened = XConnection::open(displayName);
      if (auto* error = std::get_if<X11Error>(&opened)) {
        if (!reportedUnreachable) kActionsLog.error("desktop actions: {}", error->description);
        reportedUnreachable = true;
        return nullptr;
      }
      x = std::move(std::get<std::unique_ptr<XConnection>>(opened));
      reportedUnreachable = false;
      hasKeyboardGroups.reset();
    }
    return x.get();
  }

  xcb_atom_t atom(std::string_view name) { return x->atom(name); }

  // The 32-bit values of a property of the root window.
  std::vector<std::uint32_t> rootValues(xcb_atom_t property, xcb_atom_t type) {
    X11Error error;
    auto reply =
        x->awaitReply(xcb_get_property_reply,
                      xcb_get_property(x->get(), 0, x->root(), property, type, 0, kMaxWords), error,
                      "GetProperty");
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::vector<std::uint32_t>(values, values + count);
  }

  std::optional<std::uint32_t> rootCardinal(const char* name) {
    auto values = rootValues(atom(name), XCB_ATOM_CARDINAL);
    if (values.empty()) return std::nullopt;
    return values.front();
  }

  // Whether the window manager says it handles the hint (a running EWMH window manager lists
  // every hint it handles on the root window).
  bool supports(xcb_atom_t hint) {
    auto supported = rootValues(atom("_NET_SUPPORTED"), XCB_ATOM_ATOM);
    return hint != XCB_ATOM_NONE &&
           std::find(supported.begin(), supported.end(), hint) != supported.end();
  }

  // Asks the window manager, the way the EWMH says: a client message to the root window.
  void ask(xcb_atom_t type, std::uint32_t first, std::uint32_t second = 0) {
    x->sendClientMessage(x->root(), x->root(), type,
                         XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                         {first, second});
  }

  bool keyboardGroups() {
    if (!hasKeyboardGroups) {
      X11Error error;
      auto reply = x->awaitReply(
          xcb_xkb_use_extension_reply,
          xcb_xkb_use_extension(x->get(), XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), error,
          "XkbUseExtension");
      hasKeyboardGroups = reply && reply->supported;
      if (!*hasKeyboardGroups) kActionsLog.notice("desktop actions: the X server has no XKB");
    }
    return *hasKeyboardGroups;
  }

  std::optional<std::string> atomName(xcb_atom_t atom) {
    if (atom == XCB_ATOM_NONE) return std::nullopt;
    X11Error error;
    auto reply = x->awaitReply(xcb_get_atom_name_reply, xcb_get_atom_name(x->get(), atom), error,
                               "GetAtomName");
    if (!reply) return std::nullopt;
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
  }

  // The name XKB gives the keyboard group (layout), such as "English (US)".
  std::optional<std::string> groupName(int group) {
    X11Error error;
    auto reply = x->awaitReply(
        xcb_xkb_get_names_reply,
        xcb_xkb_get_names(x->get(), XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_NAME_DETAIL_GROUP_NAMES),
        error, "XkbGetNames");
    if (!reply || !(reply->groupNames & (1u << group))) return std::nullopt;
    xcb_xkb_get_names_value_list_t names{};
    xcb_xkb_get_names_value_list_unpack(xcb_xkb_get_names_value_list(reply.get()), reply->nTypes,
                                        reply->indicators, reply->virtualMods, reply->groupNames,
                                        reply->nKeys, reply->nKeyAliases, reply->nRadioGroups,
                                        reply->which, &names);
    // The names are listed for the named groups only, in group order.
    const unsigned before = reply->groupNames & ((1u << group) - 1);
    const int position = std::popcount(before);
    return atomName(names.groups[position]);
  }
};

X11DesktopActions::X11DesktopActions(std::string displayName) : impl_(std::make_unique<Impl>()) {
  impl_->displayName = std::move(displayName);
}

X11DesktopActions::~X11DesktopActions() = default;

bool X11DesktopActions::toggleShowDesktop() {
  if (!impl_->connection()) return false;
  const xcb_atom_t showing = impl_->atom("_NET_SHOWING_DESKTOP");
  if (!impl_->supports(showing)) return false;
  const bool shown = impl_->rootCardinal("_NET_SHOWING_DESKTOP").value_or(0) != 0;
  impl_->ask(showing, shown ? 0 : 1);
  return true;
}

bool X11DesktopActions::switchWorkspace(int step) {
  if (!impl_->connection()) return false;
  const xcb_atom_t current = impl_->atom("_NET_CURRENT_DESKTOP");
  if (!impl_->supports(current)) return false;
  auto count = impl_->rootCardinal("_NET_NUMBER_OF_DESKTOPS");
  auto index = impl_->rootCardinal("_NET_CURRENT_DESKTOP");
  if (!count || !index) return false;
  const std::int64_t target = std::int64_t{*index} + step;
  if (target < 0 || target >= std::int64_t{*count}) return true;
  impl_->ask(current, static_cast<std::uint32_t>(target), XCB_CURRENT_TIME);
  return true;
}

std::optional<std::string> X11DesktopActions::selectNextInputSource() {
  if (!impl_->connection() || !impl_->keyboardGroups()) return std::nullopt;
  XConnection& x = *impl_->x;
  X11Error error;
  auto state =
      x.awaitReply(xcb_xkb_get_state_reply, xcb_xkb_get_state(x.get(), XCB_XKB_ID_USE_CORE_KBD),
                   error, "XkbGetState");
  auto controls =
      x.awaitReply(xcb_xkb_get_controls_reply,
                   xcb_xkb_get_controls(x.get(), XCB_XKB_ID_USE_CORE_KBD), error, "XkbGetControls");
  if (!state || !controls || controls->numGroups == 0) return std::nullopt;
  const int next = (state->group + 1) % controls->numGroups;
  auto latched = x.check(xcb_xkb_latch_lock_state_checked(x.get(), XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1,
                                                          static_cast<std::uint8_t>(next), 0, 0, 0),
                         "XkbLatchLockState");
  if (latched) {
    kActionsLog.error("desktop actions: {}", latched->description);
    return std::nullopt;
  }
  return impl_->groupName(next);
}

}  // namespace orva::x11
