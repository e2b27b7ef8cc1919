#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace orva {

// How a NAT maps one local UDP port towards two STUN server ports.
enum class MappingKind : std::uint8_t {
  unknown = 0,  // the second answer did not come, or the second question was skipped
  stable = 1,   // both answers show the same outside address and port
  changes = 2,  // the outside address or port differs between the answers
};

// Strict: a raw value of 3 or more is no mapping kind.
constexpr std::optional<MappingKind> mappingKindFromRaw(std::uint8_t raw) {
  if (raw > static_cast<std::uint8_t>(MappingKind::changes)) return std::nullopt;
  return static_cast<MappingKind>(raw);
}

// As received from the phone: anything but 1 or 2 reads as unknown.
constexpr MappingKind mappingKindFromWire(std::uint8_t raw) {
  return mappingKindFromRaw(raw).value_or(MappingKind::unknown);
}

constexpr std::string_view text(MappingKind kind) {
  switch (kind) {
    case MappingKind::unknown: return "unknown";
    case MappingKind::stable: return "stable";
    case MappingKind::changes: return "changes";
  }
  return "unknown";
}

}  // namespace orva
