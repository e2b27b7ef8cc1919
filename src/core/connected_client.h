#pragma once

#include <optional>
#include <string>

#include "platform/uuid.h"

namespace orva {

// The logged-in phone as the host server reports it to its owner.
struct ConnectedClient {
  // The same in every report about one login, so a later report about that login (its pairing
  // gave it an id) can be told from a new phone taking over.
  Uuid session;
  std::string name;  // as the phone calls itself
  // Which registered phone it is: the id it logged in with, or the one its pairing just issued.
  // None while it is known by the access password or a QR ticket alone. Two phones may share a
  // name, never an id.
  std::optional<std::string> deviceID;
  bool outside = false;
  friend bool operator==(const ConnectedClient&, const ConnectedClient&) = default;
};

}  // namespace orva
