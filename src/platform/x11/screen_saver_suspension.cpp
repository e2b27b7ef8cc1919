#include "platform/x11/screen_saver_suspension.h"

#include <xcb/screensaver.h>

#include <fmt/format.h>

#include <cstdint>
#include <optional>

#include "platform/x11/x_connection.h"

namespace orva::x11 {
namespace {

// MIT-SCREEN-SAVER 1.1 brought the suspension.
constexpr std::uint8_t kMajorVersion = 1;
constexpr std::uint8_t kMinorVersion = 1;

bool olderThanSuspension(const xcb_screensaver_query_version_reply_t& version) {
  if (version.server_major_version != kMajorVersion) {
    return version.server_major_version < kMajorVersion;
  }
  return version.server_minor_version < kMinorVersion;
}

std::optional<X11Error> requireSuspension(const XConnection& connection) {
  if (!connection.has(xcb_screensaver_id)) {
    return X11Error{X11Error::Kind::missingExtension, 0,
                    "the X server has no MIT-SCREEN-SAVER extension"};
  }
  X11Error error;
  const auto version = connection.awaitReply(
      xcb_screensaver_query_version_reply,
      xcb_screensaver_query_version(connection.get(), kMajorVersion, kMinorVersion), error,
      "screen saver query version");
  if (!version) return error;
  if (olderThanSuspension(*version)) {
    return X11Error{X11Error::Kind::missingExtension, 0,
                    fmt::format("the X server's MIT-SCREEN-SAVER is {}.{}, older than 1.1",
                                version->server_major_version, version->server_minor_version)};
  }
  return std::nullopt;
}

}  // namespace

ScreenSaverSuspension::BeginResult ScreenSaverSuspension::begin(const std::string& displayName) {
  auto opened = XConnection::open(displayName);
  if (auto* error = std::get_if<X11Error>(&opened)) return *error;
  auto connection = std::move(std::get<std::unique_ptr<XConnection>>(opened));
  if (auto missing = requireSuspension(*connection)) return *missing;
  if (auto refused = connection->check(xcb_screensaver_suspend_checked(connection->get(), 1),
                                       "ScreenSaverSuspend")) {
    return *refused;
  }
  return std::unique_ptr<ScreenSaverSuspension>(new ScreenSaverSuspension(std::move(connection)));
}

ScreenSaverSuspension::ScreenSaverSuspension(std::unique_ptr<XConnection> connection)
    : connection_(std::move(connection)) {}

ScreenSaverSuspension::~ScreenSaverSuspension() {
  // Closing the connection alone would end the suspension too, but only once the server gets
  // round to noticing; a checked request has it ended before the caller goes on. It fails only
  // on a broken connection, whose end the server takes as the end of the suspension anyway.
  connection_->check(xcb_screensaver_suspend_checked(connection_->get(), 0), "ScreenSaverSuspend");
}

}  // namespace orva::x11
