#pragma once

#include <memory>
#include <string>
#include <variant>

#include "platform/x11/x11_error.h"

namespace orva::x11 {

class XConnection;

// Keeps the X server's own screen saver from starting while this object lives. The server runs
// DPMS power saving from the same idle timer, so the monitor is not put in standby or switched
// off either, and neither setting is touched: the user's timeouts stay as they were.
//
// The server counts the suspension against this object's connection and ends it when the
// connection closes, so a host that dies without cleaning up leaves the screen saver running.
// Used from one thread at a time.
class ScreenSaverSuspension {
 public:
  using BeginResult = std::variant<std::unique_ptr<ScreenSaverSuspension>, X11Error>;

  // An empty name means the DISPLAY of the environment. Fails on a server whose MIT-SCREEN-SAVER
  // extension is missing or older than 1.1, which brought the suspension.
  static BeginResult begin(const std::string& displayName = {});

  // Gives the screen saver back and waits for the server to take it, so idle time counts again
  // from the moment this returns.
  ~ScreenSaverSuspension();

  ScreenSaverSuspension(const ScreenSaverSuspension&) = delete;
  ScreenSaverSuspension& operator=(const ScreenSaverSuspension&) = delete;

 private:
  explicit ScreenSaverSuspension(std::unique_ptr<XConnection> connection);

  std::unique_ptr<XConnection> connection_;
};

}  // namespace orva::x11
