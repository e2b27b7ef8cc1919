#include "platform/x11/desktop_access.h"

#include <xcb/xtest.h>

#include "platform/x11/x_connection.h"

namespace orva::x11::DesktopAccess {

namespace {

std::unique_ptr<XConnection> connect(const std::string& displayName) {
  auto opened = XConnection::open(displayName);
  auto* connection = std::get_if<std::unique_ptr<XConnection>>(&opened);
  return connection ? std::move(*connection) : nullptr;
}

}  // namespace

bool canCapture(const std::string& displayName) { return connect(displayName) != nullptr; }

bool canPostInput(const std::string& displayName) {
  const auto connection = connect(displayName);
  return connection && connection->has(xcb_test_id);
}

}  // namespace orva::x11::DesktopAccess
