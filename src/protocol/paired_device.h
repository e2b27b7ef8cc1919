#pragma once

#include <optional>
#include <string>

#include "platform/bytes.h"
#include "platform/dispatch/clock.h"

namespace orva {

// A phone paired with this host, as the paired-phone list keeps it.
struct PairedDevice {
  std::string id;         // 32 lowercase hexadecimal characters when this host issued it
  std::string name;       // the phone's name
  std::string installID;  // the phone app installation's id; may be empty
  Bytes key;              // the 32-byte device key its secure channel is opened with
  Date pairedAt;
  std::optional<Date> lastSeen;  // none until the phone has been seen after pairing

  friend bool operator==(const PairedDevice&, const PairedDevice&) = default;
};

}  // namespace orva
