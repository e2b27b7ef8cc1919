#pragma once

#include <string>

#include "platform/dispatch/clock.h"

namespace orva {

// The QR pairing link the host shows while a QR window is open.
struct QRLink {
  std::string link;
  Date until;
  bool inUse = false;  // a phone is logging in with its ticket right now
  friend bool operator==(const QRLink&, const QRLink&) = default;
};

}  // namespace orva
