#include "platform/x11/desktop_access.h"

#include <xcb/xtest.h>

#include "platform/x11/x_connection.h"

namespace orva::x11::DesktopAccess {

namespace {

std::unique_ptr<XConnection> connect() {
  auto opened = XConnection::open({});
  auto* connection = std::get_if<std::unique_ptr<XConnection>>(&opened);
  return connection ? std::move(*connection) : nullptr;
}

}  // namespace

bool canCapture() { return connect() != nullptr; }

bool canPostInput() {
  const auto connection = connect();
  return connection && connection->has(xcb_test_id);
}

}  // namespace orva::x11::DesktopAccess
