#include "protocol/client_message.h"

#include <algorithm>
#include <cmath>

#include "protocol/byte_reader.h"
#include "protocol/punch_candidates.h"
#include "protocol/unicode_text.h"

namespace orva {
namespace {

constexpr std::size_t kIdentityCharacters = 64;
constexpr std::size_t kPlaceNameCharacters = 200;
// Scroll amounts beyond this are a broken or hostile phone; cutting them keeps one gesture from
// flinging the page by an absurd distance.
constexpr float kScrollLimit = 20'000;

std::string cutText(ByteReader& reader, std::size_t characters) {
  return UnicodeText::prefixCharacters(reader.string(), characters);
}

// A NaN or infinite position would poison every sum the pointer code makes with it.
float finiteF32(ByteReader& reader) {
  const float value = reader.f32();
  if (!std::isfinite(value)) throw ByteReader::Failure(ByteReader::Error::invalid);
  return value;
}

float clampScroll(float value) { return std::clamp(value, -kScrollLimit, kScrollLimit); }

// Everything after the codec byte is optional: each group is read only when bytes remain for it,
// and a group once begun must be whole.
ClientMessage readHello(ByteReader& reader) {
  HelloMessage hello;
  hello.version = reader.u16();
  hello.deviceName = reader.string();
  hello.quality = streamQualityFromWire(reader.u8());
  hello.fps = reader.u8();
  hello.codec = videoCodecFromWire(reader.u8());
  if (reader.remaining() >= 4) hello.displayID = reader.u32();
  // A byte some phones send here; nothing in the host gives it a meaning.
  if (reader.remaining() >= 1) reader.u8();
  if (reader.remaining() >= 1) {
    hello.deviceID = cutText(reader, kIdentityCharacters);
    hello.installID = cutText(reader, kIdentityCharacters);
    hello.proof = reader.blob16();
  }
  if (reader.remaining() >= 1) hello.wantsAudio = (reader.u8() & 0x01) != 0;
  return hello;
}

ClientMessage readConfigure(ByteReader& reader) {
  ConfigureMessage configure;
  configure.quality = streamQualityFromWire(reader.u8());
  configure.fps = reader.u8();
  configure.displayID = reader.u32();
  return configure;
}

ClientMessage readMouseMove(ByteReader& reader) {
  client::MouseMove move;
  move.x = finiteF32(reader);
  move.y = finiteF32(reader);
  return move;
}

ClientMessage readMouseButton(ByteReader& reader) {
  client::MouseButtonEvent event;
  event.button = mouseButtonFromWire(reader.u8());
  event.down = reader.boolean();
  event.x = finiteF32(reader);
  event.y = finiteF32(reader);
  event.modifiers.raw = reader.u32();
  return event;
}

ClientMessage readScroll(ByteReader& reader) {
  client::Scroll scroll;
  scroll.dx = clampScroll(finiteF32(reader));
  scroll.dy = clampScroll(finiteF32(reader));
  scroll.phase = scrollPhaseFromWire(reader.u8());
  scroll.momentum = momentumPhaseFromWire(reader.u8());
  return scroll;
}

ClientMessage readScrollMomentum(ByteReader& reader) {
  client::ScrollMomentum momentum;
  momentum.vx = clampScroll(finiteF32(reader));
  momentum.vy = clampScroll(finiteF32(reader));
  return momentum;
}

ClientMessage readKey(ByteReader& reader) {
  client::Key key;
  key.code = reader.u16();
  key.down = reader.boolean();
  key.modifiers.raw = reader.u32();
  return key;
}

ClientMessage readKeyRepeat(ByteReader& reader) {
  client::KeyRepeat repeat;
  repeat.code = reader.u16();
  repeat.modifiers.raw = reader.u32();
  return repeat;
}

std::optional<ClientMessage> readAction(ByteReader& reader) {
  const auto action = hostActionFromRaw(reader.u8());
  if (!action) return std::nullopt;
  return client::Action{*action};
}

ClientMessage readClipboard(ByteReader& reader) {
  client::Clipboard clipboard;
  clipboard.text = reader.string();
  clipboard.paste = reader.boolean();
  return clipboard;
}

ClientMessage readRegisterPlace(ByteReader& reader) {
  client::RegisterPlace place;
  place.router = cutText(reader, kIdentityCharacters);
  place.name = cutText(reader, kPlaceNameCharacters);
  return place;
}

// A probe byte that names no result drops the message before the rest is read.
std::optional<ClientMessage> readOutsideCheck(ByteReader& reader) {
  const auto probe = outsideProbeFromRaw(reader.u8());
  if (!probe) return std::nullopt;
  client::OutsideCheck check;
  check.probe = *probe;
  check.place = cutText(reader, kIdentityCharacters);
  check.ms = reader.u16();
  return check;
}

ClientMessage readPunchOffer(ByteReader& reader) {
  PunchOffer offer;
  offer.testID = reader.u32();
  offer.mapping = mappingKindFromWire(reader.u8());
  offer.candidates = Punch::read(reader);
  return offer;
}

ClientMessage readPunchReport(ByteReader& reader) {
  PunchReport report;
  report.testID = reader.u32();
  report.outcome = PunchReport::outcomeFromWire(reader.u8());
  report.milliseconds = reader.u16();
  report.mapping = mappingKindFromWire(reader.u8());
  if (reader.remaining() >= 1) report.detail = probeFailureFromWire(reader.u8());
  return report;
}

// "On" without a size cannot be fitted, so it reads as off.
ClientMessage readFitScreen(ByteReader& reader) {
  const bool on = reader.boolean();
  if (!on || reader.remaining() < 4) return FitRequest{};
  FitRequest request;
  request.on = true;
  request.width = reader.u16();
  request.height = reader.u16();
  return request;
}

}  // namespace

std::optional<ClientMessage> decodeClientMessage(MessageType type, ByteView body) {
  ByteReader reader(body);
  switch (type) {
    case MessageType::hello: return readHello(reader);
    case MessageType::configure: return readConfigure(reader);
    case MessageType::requestKeyframe: return client::RequestKeyframe{};
    case MessageType::frameAck: return client::FrameAck{reader.u32()};
    case MessageType::ping: return client::Ping{reader.u64()};
    case MessageType::setAudio: return client::SetAudio{reader.boolean()};
    case MessageType::mouseMove: return readMouseMove(reader);
    case MessageType::mouseButton: return readMouseButton(reader);
    case MessageType::scroll: return readScroll(reader);
    case MessageType::key: return readKey(reader);
    case MessageType::text: return client::Text{reader.string()};
    case MessageType::action: return readAction(reader);
    case MessageType::keyRepeat: return readKeyRepeat(reader);
    case MessageType::scrollMomentum: return readScrollMomentum(reader);
    case MessageType::clipboard: return readClipboard(reader);
    case MessageType::registerPlace: return readRegisterPlace(reader);
    case MessageType::ignorePlace: return client::IgnorePlace{cutText(reader, kIdentityCharacters)};
    case MessageType::outsideCheck: return readOutsideCheck(reader);
    case MessageType::forgetPlace: return client::ForgetPlace{cutText(reader, kIdentityCharacters)};
    case MessageType::punchOffer: return readPunchOffer(reader);
    case MessageType::punchReport: return readPunchReport(reader);
    case MessageType::fitScreen: return readFitScreen(reader);
    // The host's own messages: a phone has no business sending them.
    case MessageType::welcome:
    case MessageType::streamInfo:
    case MessageType::videoFrame:
    case MessageType::pong:
    case MessageType::cursor:
    case MessageType::stats:
    case MessageType::notice:
    case MessageType::paired:
    case MessageType::places:
    case MessageType::outsideStatus:
    case MessageType::audioInfo:
    case MessageType::audioFrame:
    case MessageType::punchAnswer:
    case MessageType::fitStatus: return std::nullopt;
  }
  // A value outside the enumeration (a cast from an unchecked byte) names no message either.
  return std::nullopt;
}

}  // namespace orva
