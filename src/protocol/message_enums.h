#pragma once

#include <cstdint>
#include <optional>

namespace orva {

// The small enumerations that travel in session messages, one byte each. Each `...FromWire` is
// the rule for a byte received from the phone; the host always sends the enumeration's own value.

enum class StreamQuality : std::uint8_t { low = 0, balanced = 1, high = 2, native = 3 };

constexpr StreamQuality streamQualityFromWire(std::uint8_t raw) {
  return raw < 4 ? static_cast<StreamQuality>(raw) : StreamQuality::high;
}

enum class VideoCodec : std::uint8_t { h264 = 0, hevc = 1 };

constexpr VideoCodec videoCodecFromWire(std::uint8_t raw) {
  return raw == 0 ? VideoCodec::h264 : VideoCodec::hevc;
}

enum class ScrollPhase : std::uint8_t {
  none = 0,
  began = 1,
  changed = 2,
  ended = 3,
  mayBegin = 4,
  cancelled = 5,
};

constexpr std::optional<ScrollPhase> scrollPhaseFromRaw(std::uint8_t raw) {
  if (raw > 5) return std::nullopt;
  return static_cast<ScrollPhase>(raw);
}

constexpr ScrollPhase scrollPhaseFromWire(std::uint8_t raw) {
  return scrollPhaseFromRaw(raw).value_or(ScrollPhase::none);
}

// `continues` is the phase the phone calls "continue" (a keyword here).
enum class MomentumPhase : std::uint8_t { none = 0, begin = 1, continues = 2, end = 3 };

constexpr std::optional<MomentumPhase> momentumPhaseFromRaw(std::uint8_t raw) {
  if (raw > 3) return std::nullopt;
  return static_cast<MomentumPhase>(raw);
}

constexpr MomentumPhase momentumPhaseFromWire(std::uint8_t raw) {
  return momentumPhaseFromRaw(raw).value_or(MomentumPhase::none);
}

enum class MouseButton : std::uint8_t { left = 0, right = 1, middle = 2 };

constexpr MouseButton mouseButtonFromWire(std::uint8_t raw) {
  if (raw == 1) return MouseButton::right;
  if (raw == 2) return MouseButton::middle;
  return MouseButton::left;
}

// The system actions a phone can ask for.
enum class HostAction : std::uint8_t {
  missionControl = 1,
  showDesktop = 2,
  launchApps = 3,
  appExpose = 4,
  spaceLeft = 5,
  spaceRight = 6,
  nextInputSource = 7,
};

// 1 to 7; any other byte is no action (the message is dropped).
constexpr std::optional<HostAction> hostActionFromRaw(std::uint8_t raw) {
  if (raw < 1 || raw > 7) return std::nullopt;
  return static_cast<HostAction>(raw);
}

enum class AudioCodec : std::uint8_t { none = 0, aacELD = 1, aacLC = 2, pcm16 = 3, opus = 4 };

constexpr std::optional<AudioCodec> audioCodecFromRaw(std::uint8_t raw) {
  if (raw > 4) return std::nullopt;
  return static_cast<AudioCodec>(raw);
}

// The modifier keys held with a key or a click. Other bits travel along and mean nothing.
struct ModifierFlags {
  static constexpr std::uint32_t shift = 0x01;
  static constexpr std::uint32_t control = 0x02;
  static constexpr std::uint32_t option = 0x04;
  static constexpr std::uint32_t command = 0x08;
  static constexpr std::uint32_t capsLock = 0x10;
  static constexpr std::uint32_t function = 0x20;

  std::uint32_t raw = 0;

  constexpr bool contains(std::uint32_t flag) const { return (raw & flag) == flag; }
  friend bool operator==(const ModifierFlags&, const ModifierFlags&) = default;
};

}  // namespace orva
