#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orva {

// The condensed state of access from outside, one byte shared with the phone.
enum class OutsideState : std::uint8_t {
  unknown = 0,
  off = 1,
  settingUp = 2,
  ready = 3,
  otherNetwork = 4,
  noUPnP = 5,
  routerRefused = 6,
  doubleNAT = 7,
  carrierNAT = 8,
  needsLocalNetwork = 9,
  noNetwork = 10,
  routerBusy = 11,
  pathFinder = 12,
};

// A byte above 12 is no state.
constexpr std::optional<OutsideState> outsideStateFromRaw(std::uint8_t raw) {
  if (raw > static_cast<std::uint8_t>(OutsideState::pathFinder)) return std::nullopt;
  return static_cast<OutsideState>(raw);
}

// Whether and how the phone can reach this computer from outside, as the phone is told.
struct OutsideStatus {
  OutsideState state = OutsideState::unknown;
  std::uint16_t routerCode = 0;  // the router's error code for pathFinder and problems, else 0
  std::string place;             // the place being served while ready or pathFinder
  bool onBattery = false;
  bool keptAwake = false;
  bool renewing = false;  // the routers refuse or fail, but the last mapping still serves
  std::optional<std::uint32_t> secondsSinceMapped;  // only while renewing

  friend bool operator==(const OutsideStatus&, const OutsideStatus&) = default;
};

}  // namespace orva
