#pragma once

#include <cstdint>
#include <optional>

namespace orva {

// What the phone's check of the outside way in found, from its outsideCheck message.
enum class OutsideProbe : std::uint8_t {
  reached = 1,
  noAnswer = 2,
  wrongAnswer = 3,
  noCellular = 4,
};

// 1 to 4 give their probe; any other byte gives none (and the message is dropped).
constexpr std::optional<OutsideProbe> outsideProbeFromRaw(std::uint8_t raw) {
  if (raw < 1 || raw > 4) return std::nullopt;
  return static_cast<OutsideProbe>(raw);
}

}  // namespace orva
