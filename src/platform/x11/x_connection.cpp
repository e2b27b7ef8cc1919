#include "platform/x11/x_connection.h"

#include <xcb/xfixes.h>

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <optional>

namespace orva::x11 {
namespace {

std::string_view connectionProblem(int code) {
  switch (code) {
    case XCB_CONN_ERROR: return "the socket failed";
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an extension is not supported";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "a request was too long";
    case XCB_CONN_CLOSED_PARSE_ERR: return "the display name is not valid";
    case XCB_CONN_CLOSED_INVALID_SCREEN: return "the server has no such screen";
    case XCB_CONN_CLOSED_FDPASSING_FAILED: return "passing a file descriptor failed";
    default: return "unknown reason";
  }
}

std::string errorName(int code) {
  static constexpr std::array<std::string_view, 18> kCoreErrors = {
      "",          "BadRequest", "BadValue",    "BadWindow",   "BadPixmap", "BadAtom",
      "BadCursor", "BadFont",    "BadMatch",    "BadDrawable", "BadAccess", "BadAlloc",
      "BadColor",  "BadGC",      "BadIDChoice", "BadName",     "BadLength", "BadImplementation"};
  if (code > 0 && code < static_cast<int>(kCoreErrors.size())) {
    return std::string(kCoreErrors[static_cast<std::size_t>(code)]);
  }
  return fmt::format("X error {}", code);
}

const xcb_screen_t* screenNumber(xcb_connection_t* connection, int number) {
  auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int index = 0; roots.rem > 0; ++index, xcb_screen_next(&roots)) {
    if (index == number) return roots.data;
  }
  return nullptr;
}

}  // namespace

XConnection::OpenResult XConnection::open(const std::string& displayName) {
  const char* name = displayName.empty() ? nullptr : displayName.c_str();
  if (!name && !std::getenv("DISPLAY")) {
    return X11Error{X11Error::Kind::noDisplay, 0, "no display name and DISPLAY is not set"};
  }
  int preferredScreen = 0;
  xcb_connection_t* connection = xcb_connect(name, &preferredScreen);
  if (const int problem = xcb_connection_has_error(connection); problem != 0) {
    xcb_disconnect(connection);
    const std::string shown = name ? name : std::getenv("DISPLAY");
    return X11Error{
        X11Error::Kind::noDisplay, problem,
        fmt::format("cannot reach the X server at {}: {}", shown, connectionProblem(problem))};
  }
  const xcb_screen_t* screen = screenNumber(connection, preferredScreen);
  if (!screen) {
    xcb_disconnect(connection);
    return X11Error{X11Error::Kind::noDisplay, XCB_CONN_CLOSED_INVALID_SCREEN,
                    "the X server has no such screen"};
  }
  return std::unique_ptr<XConnection>(new XConnection(connection, screen));
}

XConnection::~XConnection() { xcb_disconnect(connection_); }

bool XConnection::has(xcb_extension_t& extension) const {
  const xcb_query_extension_reply_t* present = xcb_get_extension_data(connection_, &extension);
  return present && present->present;
}

std::optional<X11Error> XConnection::requireXfixes() const {
  if (!has(xcb_xfixes_id)) {
    return X11Error{X11Error::Kind::missingExtension, 0, "the X server has no XFIXES extension"};
  }
  X11Error error;
  const auto version = awaitReply(
      xcb_xfixes_query_version_reply,
      xcb_xfixes_query_version(connection_, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
      error, "xfixes query version");
  if (!version) return error;
  if (version->major_version < 2) {
    return X11Error{X11Error::Kind::missingExtension, 0, "the X server's XFIXES is older than 2"};
  }
  return std::nullopt;
}

xcb_atom_t XConnection::atom(std::string_view name) const {
  X11Error error;
  auto reply = awaitReply(
      xcb_intern_atom_reply,
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.data()), error,
      "InternAtom");
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void XConnection::sendClientMessage(xcb_window_t destination, xcb_window_t window, xcb_atom_t type,
                                    std::uint32_t eventMask,
                                    std::initializer_list<std::uint32_t> data) const {
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = type;
  std::size_t slot = 0;
  for (const std::uint32_t value : data) {
    if (slot < 5) message.data.data32[slot++] = value;
  }
  xcb_send_event(connection_, 0, destination, eventMask, reinterpret_cast<const char*>(&message));
  flush();
}

std::optional<X11Error> XConnection::check(xcb_void_cookie_t cookie,
                                           std::string_view request) const {
  xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
  if (error) return failure(error, request);
  if (auto broken = lost()) return broken;
  return std::nullopt;
}

X11Error XConnection::failure(xcb_generic_error_t* error, std::string_view request) const {
  if (!error) {
    if (auto broken = lost()) return *broken;
    return X11Error{X11Error::Kind::request, 0, fmt::format("{} gave no reply", request)};
  }
  const int code = error->error_code;
  std::free(error);
  return X11Error{X11Error::Kind::request, code,
                  fmt::format("{} failed: {}", request, errorName(code))};
}

std::optional<X11Error> XConnection::lost() const {
  const int problem = xcb_connection_has_error(connection_);
  if (problem == 0) return std::nullopt;
  return X11Error{
      X11Error::Kind::connectionLost, problem,
      fmt::format("the connection to the X server broke: {}", connectionProblem(problem))};
}

}  // namespace orva::x11
