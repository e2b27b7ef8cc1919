#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "platform/bytes.h"
#include "protocol/message_enums.h"
#include "protocol/message_type.h"
#include "values/fit_request.h"
#include "values/outside_probe.h"
#include "values/punch_values.h"

namespace orva {

// The phone's first message: who it is, how it logs in and the stream it wants.
struct HelloMessage {
  std::uint16_t version = 0;  // the phone's protocol version
  std::string deviceName;
  StreamQuality quality = StreamQuality::high;
  std::uint8_t fps = 0;
  VideoCodec codec = VideoCodec::h264;
  std::uint32_t displayID = 0;  // 0: the phone named no display
  std::string deviceID;         // at most 64 characters; empty when the phone sent none
  std::string installID;        // at most 64 characters; empty when the phone sent none
  Bytes proof;                  // the login proof; empty when the phone sent none
  bool wantsAudio = false;

  friend bool operator==(const HelloMessage&, const HelloMessage&) = default;
};

// A change of the running stream.
struct ConfigureMessage {
  StreamQuality quality = StreamQuality::high;
  std::uint8_t fps = 0;
  std::uint32_t displayID = 0;

  friend bool operator==(const ConfigureMessage&, const ConfigureMessage&) = default;
};

// The bodies of the phone's other messages. Pointer positions and scroll amounts are finite;
// positions are the phone's own numbers (they may lie outside the display), scroll amounts and
// velocities lie within ±20,000.
namespace client {

struct FrameAck {
  std::uint32_t frameID = 0;
  friend bool operator==(const FrameAck&, const FrameAck&) = default;
};

struct Ping {
  std::uint64_t value = 0;
  friend bool operator==(const Ping&, const Ping&) = default;
};

struct MouseMove {
  float x = 0;
  float y = 0;
  friend bool operator==(const MouseMove&, const MouseMove&) = default;
};

struct MouseButtonEvent {
  MouseButton button = MouseButton::left;
  bool down = false;
  float x = 0;
  float y = 0;
  ModifierFlags modifiers;
  friend bool operator==(const MouseButtonEvent&, const MouseButtonEvent&) = default;
};

struct SetAudio {
  bool on = false;
  friend bool operator==(const SetAudio&, const SetAudio&) = default;
};

struct Scroll {
  float dx = 0;
  float dy = 0;
  ScrollPhase phase = ScrollPhase::none;
  MomentumPhase momentum = MomentumPhase::none;
  friend bool operator==(const Scroll&, const Scroll&) = default;
};

struct ScrollMomentum {
  float vx = 0;
  float vy = 0;
  friend bool operator==(const ScrollMomentum&, const ScrollMomentum&) = default;
};

struct Key {
  std::uint16_t code = 0;
  bool down = false;
  ModifierFlags modifiers;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyRepeat {
  std::uint16_t code = 0;
  ModifierFlags modifiers;
  friend bool operator==(const KeyRepeat&, const KeyRepeat&) = default;
};

struct Text {
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};

struct Action {
  HostAction action = HostAction::missionControl;
  friend bool operator==(const Action&, const Action&) = default;
};

struct Clipboard {
  std::string text;
  bool paste = false;
  friend bool operator==(const Clipboard&, const Clipboard&) = default;
};

struct RegisterPlace {
  std::string router;  // at most 64 characters
  std::string name;    // at most 200 characters
  friend bool operator==(const RegisterPlace&, const RegisterPlace&) = default;
};

struct IgnorePlace {
  std::string router;  // at most 64 characters
  friend bool operator==(const IgnorePlace&, const IgnorePlace&) = default;
};

struct OutsideCheck {
  OutsideProbe probe = OutsideProbe::reached;
  std::string place;  // at most 64 characters
  std::uint16_t ms = 0;
  friend bool operator==(const OutsideCheck&, const OutsideCheck&) = default;
};

struct ForgetPlace {
  std::string placeID;  // at most 64 characters
  friend bool operator==(const ForgetPlace&, const ForgetPlace&) = default;
};

struct RequestKeyframe {
  friend bool operator==(const RequestKeyframe&, const RequestKeyframe&) = default;
};

}  // namespace client

// One decoded phone-to-host frame.
using ClientMessage =
    std::variant<HelloMessage, ConfigureMessage, client::FrameAck, client::Ping, client::MouseMove,
                 client::MouseButtonEvent, client::SetAudio, client::Scroll, client::ScrollMomentum,
                 client::Key, client::KeyRepeat, client::Text, client::Action, client::Clipboard,
                 client::RegisterPlace, client::IgnorePlace, client::OutsideCheck,
                 client::ForgetPlace, PunchOffer, PunchReport, FitRequest, client::RequestKeyframe>;

// Reads the body of a frame of the given type. Gives nothing for a host-to-phone type and for an
// action or outside-check byte that names nothing; throws ByteReader::Failure (truncated, or
// invalid for a non-finite pointer or scroll value). Trailing bytes after the last field are
// ignored, and a few fields at the end are read only when bytes remain for them, so older and
// newer phones both decode. Pure: the caller decides what a dropped frame means.
std::optional<ClientMessage> decodeClientMessage(MessageType type, ByteView body);

}  // namespace orva
