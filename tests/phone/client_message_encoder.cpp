#include "phone/client_message_encoder.h"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>

#include "protocol/byte_writer.h"

namespace orva::phone {
namespace {

// The wire byte of each body, one overload per message.
MessageType typeOfBody(const HelloMessage&) { return MessageType::hello; }
MessageType typeOfBody(const ConfigureMessage&) { return MessageType::configure; }
MessageType typeOfBody(const client::FrameAck&) { return MessageType::frameAck; }
MessageType typeOfBody(const client::Ping&) { return MessageType::ping; }
MessageType typeOfBody(const client::MouseMove&) { return MessageType::mouseMove; }
MessageType typeOfBody(const client::MouseButtonEvent&) { return MessageType::mouseButton; }
MessageType typeOfBody(const client::SetAudio&) { return MessageType::setAudio; }
MessageType typeOfBody(const client::Scroll&) { return MessageType::scroll; }
MessageType typeOfBody(const client::ScrollMomentum&) { return MessageType::scrollMomentum; }
MessageType typeOfBody(const client::Key&) { return MessageType::key; }
MessageType typeOfBody(const client::KeyRepeat&) { return MessageType::keyRepeat; }
MessageType typeOfBody(const client::Text&) { return MessageType::text; }
MessageType typeOfBody(const client::Action&) { return MessageType::action; }
MessageType typeOfBody(const client::Clipboard&) { return MessageType::clipboard; }
MessageType typeOfBody(const client::RegisterPlace&) { return MessageType::registerPlace; }
MessageType typeOfBody(const client::IgnorePlace&) { return MessageType::ignorePlace; }
MessageType typeOfBody(const client::OutsideCheck&) { return MessageType::outsideCheck; }
MessageType typeOfBody(const client::ForgetPlace&) { return MessageType::forgetPlace; }
MessageType typeOfBody(const PunchOffer&) { return MessageType::punchOffer; }
MessageType typeOfBody(const PunchReport&) { return MessageType::punchReport; }
MessageType typeOfBody(const FitRequest&) { return MessageType::fitScreen; }
MessageType typeOfBody(const client::RequestKeyframe&) { return MessageType::requestKeyframe; }

template <class Enum>
std::uint8_t raw(Enum value) {
  return static_cast<std::uint8_t>(value);
}

void writeBody(ByteWriter& out, const ConfigureMessage& configure) {
  out.u8(raw(configure.quality));
  out.u8(configure.fps);
  out.u32(configure.displayID);
}

void writeBody(ByteWriter& out, const client::FrameAck& ack) { out.u32(ack.frameID); }
void writeBody(ByteWriter& out, const client::Ping& ping) { out.u64(ping.value); }

void writeBody(ByteWriter& out, const client::MouseMove& move) {
  out.f32(move.x);
  out.f32(move.y);
}

void writeBody(ByteWriter& out, const client::MouseButtonEvent& event) {
  out.u8(raw(event.button));
  out.boolean(event.down);
  out.f32(event.x);
  out.f32(event.y);
  out.u32(event.modifiers.raw);
}

void writeBody(ByteWriter& out, const client::SetAudio& audio) { out.boolean(audio.on); }

void writeBody(ByteWriter& out, const client::Scroll& scroll) {
  out.f32(scroll.dx);
  out.f32(scroll.dy);
  out.u8(raw(scroll.phase));
  out.u8(raw(scroll.momentum));
}

void writeBody(ByteWriter& out, const client::ScrollMomentum& momentum) {
  out.f32(momentum.vx);
  out.f32(momentum.vy);
}

void writeBody(ByteWriter& out, const client::Key& key) {
  out.u16(key.code);
  out.boolean(key.down);
  out.u32(key.modifiers.raw);
}

void writeBody(ByteWriter& out, const client::KeyRepeat& repeat) {
  out.u16(repeat.code);
  out.u32(repeat.modifiers.raw);
}

void writeBody(ByteWriter& out, const client::Text& text) { out.string(text.text); }
void writeBody(ByteWriter& out, const client::Action& action) { out.u8(raw(action.action)); }

void writeBody(ByteWriter& out, const client::Clipboard& clipboard) {
  out.string(clipboard.text);
  out.boolean(clipboard.paste);
}

void writeBody(ByteWriter& out, const client::RegisterPlace& place) {
  out.string(place.router);
  out.string(place.name);
}

void writeBody(ByteWriter& out, const client::IgnorePlace& place) { out.string(place.router); }

void writeBody(ByteWriter& out, const client::OutsideCheck& check) {
  out.u8(raw(check.probe));
  out.string(check.place);
  out.u16(check.ms);
}

void writeBody(ByteWriter& out, const client::ForgetPlace& place) { out.string(place.placeID); }

// A phone may offer more candidates than the host reads; they all go out, up to what the count
// byte can say.
void writeBody(ByteWriter& out, const PunchOffer& offer) {
  out.u32(offer.testID);
  out.u8(raw(offer.mapping));
  const std::size_t count =
      std::min<std::size_t>(offer.candidates.size(), std::numeric_limits<std::uint8_t>::max());
  out.u8(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    out.string(offer.candidates[i].address);
    out.u16(offer.candidates[i].port);
  }
}

// Today's phone always sends the detail byte, `none` included.
void writeBody(ByteWriter& out, const PunchReport& report) {
  out.u32(report.testID);
  out.u8(raw(report.outcome));
  out.u16(report.milliseconds);
  out.u8(raw(report.mapping));
  out.u8(raw(report.detail));
}

// "Off" goes out as its one byte; a size belongs to "on" only.
void writeBody(ByteWriter& out, const FitRequest& request) {
  out.boolean(request.on);
  if (!request.on) return;
  out.u16(request.width);
  out.u16(request.height);
}

void writeBody(ByteWriter&, const client::RequestKeyframe&) {}

}  // namespace

MessageType messageTypeOf(const ClientMessage& message) {
  return std::visit([](const auto& body) { return typeOfBody(body); }, message);
}

Frame encodeClientMessage(const ClientMessage& message) {
  return std::visit(
      [](const auto& body) {
        if constexpr (std::is_same_v<std::decay_t<decltype(body)>, HelloMessage>) {
          return encodeHello(body);
        } else {
          ByteWriter out(typeOfBody(body));
          writeBody(out, body);
          return out.finishFrame();
        }
      },
      message);
}

Frame encodeHello(const HelloMessage& hello, HelloTail tail) {
  ByteWriter out(MessageType::hello);
  out.u16(hello.version);
  out.string(hello.deviceName);
  out.u8(raw(hello.quality));
  out.u8(hello.fps);
  out.u8(raw(hello.codec));
  if (tail >= HelloTail::displayID) out.u32(hello.displayID);
  if (tail >= HelloTail::spareByte) out.u8(0);
  if (tail >= HelloTail::identity) {
    out.string(hello.deviceID);
    out.string(hello.installID);
    out.blob16(hello.proof);
  }
  if (tail >= HelloTail::audio) out.boolean(hello.wantsAudio);
  return out.finishFrame();
}

}  // namespace orva::phone
