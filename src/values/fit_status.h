#pragma once

#include <cstdint>
#include <optional>

namespace orva {

// What the phone is told about screen fit (the body of the fitStatus message).
struct FitStatus {
  // One byte on the wire; the value is the position.
  enum class State : std::uint8_t {
    unsupported = 0,  // screen fit cannot be offered on this computer
    off = 1,          // no fit is asked for
    working = 2,      // the fit is being made
    on = 3,           // the fit stands (width and height are set)
    notNeeded = 4,    // the shapes already match
    failed = 5,       // the fit failed or could not be kept
    offByMac = 6,     // ended at the computer, by sleep, or by another session taking it
  };

  State state = State::off;
  std::uint16_t width = 0;  // points of the virtual display; 0 unless on
  std::uint16_t height = 0;

  // 0 to 6 give their state; any other byte gives none.
  static constexpr std::optional<State> stateFromRaw(std::uint8_t raw) {
    if (raw > static_cast<std::uint8_t>(State::offByMac)) return std::nullopt;
    return static_cast<State>(raw);
  }

  friend bool operator==(const FitStatus&, const FitStatus&) = default;
};

}  // namespace orva
