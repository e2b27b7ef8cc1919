#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/dispatch/clock.h"
#include "protocol/paired_device.h"

namespace orva {

// The open QR window as the panel and the pairing link see it.
struct QRState {
  Bytes ticket;
  Date until;  // the deadline as a wall-clock date at the time of publishing
  std::uint64_t generation = 0;
  bool inUse = false;  // lent to a login in progress
  friend bool operator==(const QRState&, const QRState&) = default;
};

// The pairing situation, published after every change.
struct PairingState {
  std::vector<PairedDevice> devices;
  std::optional<Date> openUntil;  // while a pairing window holds pairing open
  bool alwaysOpen = false;        // no phone paired and the store is readable: no window needed
  std::optional<std::string> storeProblem;
  std::optional<QRState> qr;
  bool qrExpired = false;  // the last QR window ran out, none is open and no phone is paired
  friend bool operator==(const PairingState&, const PairingState&) = default;
};

}  // namespace orva
