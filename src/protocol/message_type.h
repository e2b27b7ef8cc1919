#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace orva {

// The type byte of a frame. Codes 0x01-0x27 come from the phone, 0x81-0x8F from the host;
// 0x20 (clipboard) travels both ways. 0x06 and 0x88 are not used.
enum class MessageType : std::uint8_t {
  hello = 0x01,
  configure = 0x02,
  requestKeyframe = 0x03,
  frameAck = 0x04,
  ping = 0x05,
  setAudio = 0x07,
  mouseMove = 0x10,
  mouseButton = 0x11,
  scroll = 0x12,
  key = 0x13,
  text = 0x14,
  action = 0x15,
  keyRepeat = 0x16,
  scrollMomentum = 0x1A,
  clipboard = 0x20,
  registerPlace = 0x21,
  ignorePlace = 0x22,
  outsideCheck = 0x23,
  forgetPlace = 0x24,
  punchOffer = 0x25,
  punchReport = 0x26,
  fitScreen = 0x27,
  welcome = 0x81,
  streamInfo = 0x82,
  videoFrame = 0x83,
  pong = 0x84,
  cursor = 0x85,
  stats = 0x86,
  notice = 0x87,
  paired = 0x89,
  places = 0x8A,
  outsideStatus = 0x8B,
  audioInfo = 0x8C,
  audioFrame = 0x8D,
  punchAnswer = 0x8E,
  fitStatus = 0x8F,
};

inline constexpr std::array kAllMessageTypes = {
    MessageType::hello,         MessageType::configure,      MessageType::requestKeyframe,
    MessageType::frameAck,      MessageType::ping,           MessageType::setAudio,
    MessageType::mouseMove,     MessageType::mouseButton,    MessageType::scroll,
    MessageType::key,           MessageType::text,           MessageType::action,
    MessageType::keyRepeat,     MessageType::scrollMomentum, MessageType::clipboard,
    MessageType::registerPlace, MessageType::ignorePlace,    MessageType::outsideCheck,
    MessageType::forgetPlace,   MessageType::punchOffer,     MessageType::punchReport,
    MessageType::fitScreen,     MessageType::welcome,        MessageType::streamInfo,
    MessageType::videoFrame,    MessageType::pong,           MessageType::cursor,
    MessageType::stats,         MessageType::notice,         MessageType::paired,
    MessageType::places,        MessageType::outsideStatus,  MessageType::audioInfo,
    MessageType::audioFrame,    MessageType::punchAnswer,    MessageType::fitStatus,
};

constexpr std::uint8_t rawValue(MessageType type) { return static_cast<std::uint8_t>(type); }

inline constexpr auto kIsMessageType = [] {
  std::array<bool, 256> known{};
  for (const auto type : kAllMessageTypes) known[rawValue(type)] = true;
  return known;
}();

// The type a frame's type byte names, or nothing for a byte that names none.
constexpr std::optional<MessageType> messageType(std::uint8_t raw) {
  if (!kIsMessageType[raw]) return std::nullopt;
  return static_cast<MessageType>(raw);
}

}  // namespace orva
