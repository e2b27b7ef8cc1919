#include "phone/host_message_decoder.h"

#include <fmt/format.h>

#include "protocol/byte_reader.h"

namespace orva::phone {
namespace {

constexpr std::size_t kHeaderSize = 5;

struct Malformed {
  std::string reason;
};

std::uint32_t lengthField(ByteView header) {
  return static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
         static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
}

// ByteReader with the host's promises checked: Booleans are 0 or 1, enumerations stay in range,
// texts are well-formed UTF-8, and nothing is left over at the end.
class StrictReader {
 public:
  explicit StrictReader(ByteView body) : body_(body), reader_(body) {}

  std::uint8_t u8() { return reader_.u8(); }
  std::uint16_t u16() { return reader_.u16(); }
  std::uint32_t u32() { return reader_.u32(); }
  std::uint64_t u64() { return reader_.u64(); }
  float f32() { return reader_.f32(); }
  Bytes blob16() { return reader_.blob16(); }

  bool boolean(std::string_view field) {
    const std::uint8_t raw = reader_.u8();
    if (raw > 1) throw Malformed{fmt::format("{} byte {} is no Boolean", field, raw)};
    return raw == 1;
  }

  // A byte that may only be 0 to `last`, taken as that enumeration's value.
  template <class Enum>
  Enum enumeration(std::string_view field, std::uint8_t last) {
    const std::uint8_t raw = reader_.u8();
    if (raw > last) throw Malformed{fmt::format("{} {} is out of range 0-{}", field, raw, last)};
    return static_cast<Enum>(raw);
  }

  // A byte of flags where only the bits in `known` may be set.
  std::uint8_t bits(std::string_view field, std::uint8_t known) {
    const std::uint8_t raw = reader_.u8();
    if ((raw & ~known) != 0) {
      throw Malformed{fmt::format("{} {:#04x} has unknown bits", field, raw)};
    }
    return raw;
  }

  // A count byte the host never sends above `most`.
  std::size_t count(std::string_view field, std::size_t most) {
    const std::size_t raw = reader_.u8();
    if (raw > most) throw Malformed{fmt::format("{} count {} is above {}", field, raw, most)};
    return raw;
  }

  std::string text(std::string_view field) {
    const std::size_t start = reader_.offset() + 4;
    std::string decoded = reader_.string();
    // The lenient read replaces ill-formed bytes, so a faithful text reads back unchanged.
    if (decoded != textOf(body_.subspan(start, reader_.offset() - start))) {
      throw Malformed{fmt::format("{} is not UTF-8", field)};
    }
    return decoded;
  }

  // Everything that is left: a body's final open-ended field.
  Bytes rest() {
    const auto tail = body_.subspan(reader_.offset());
    restTaken_ = true;
    return Bytes(tail.begin(), tail.end());
  }

  void finish() const {
    if (!restTaken_ && reader_.remaining() != 0) {
      throw Malformed{fmt::format("{} bytes left over", reader_.remaining())};
    }
  }

 private:
  ByteView body_;
  ByteReader reader_;
  bool restTaken_ = false;
};

DisplayInfo readDisplay(StrictReader& reader) {
  DisplayInfo display;
  display.id = reader.u32();
  display.name = reader.text("display name");
  display.widthPt = reader.u16();
  display.heightPt = reader.u16();
  display.widthPx = reader.u16();
  display.heightPx = reader.u16();
  display.isMain = reader.boolean("isMain");
  return display;
}

host::Welcome readWelcome(StrictReader& reader) {
  host::Welcome welcome;
  welcome.version = reader.u16();
  welcome.hostName = reader.text("host name");
  welcome.hostID = reader.text("host id");
  const std::size_t count = reader.u8();
  for (std::size_t i = 0; i < count; ++i) welcome.displays.push_back(readDisplay(reader));
  welcome.streamedDisplayID = reader.u32();
  return welcome;
}

StreamInfoMessage readStreamInfo(StrictReader& reader) {
  StreamInfoMessage info;
  info.displayID = reader.u32();
  info.width = reader.u16();
  info.height = reader.u16();
  info.codec = reader.enumeration<VideoCodec>("codec", 1);
  info.quality = reader.enumeration<StreamQuality>("quality", 3);
  info.fps = reader.u8();
  return info;
}

host::VideoFrameMessage readVideoFrame(StrictReader& reader) {
  host::VideoFrameMessage frame;
  frame.frameID = reader.u32();
  frame.captureMicros = reader.u64();
  frame.flags = reader.bits("video flags", 0x03);
  const std::size_t count = reader.u8();
  for (std::size_t i = 0; i < count; ++i) frame.parameterSets.push_back(reader.blob16());
  frame.payload = reader.rest();
  return frame;
}

host::Cursor readCursor(StrictReader& reader) {
  host::Cursor cursor;
  cursor.x = reader.f32();
  cursor.y = reader.f32();
  return cursor;
}

StatsMessage readStats(StrictReader& reader) {
  StatsMessage stats;
  stats.fps = reader.f32();
  stats.bitrateKbps = reader.u32();
  stats.targetKbps = reader.u32();
  stats.latencyMs = reader.f32();
  stats.encodeMs = reader.f32();
  stats.dropped = reader.u32();
  return stats;
}

host::Clipboard readClipboard(StrictReader& reader) {
  host::Clipboard clipboard{reader.text("clipboard text")};
  if (reader.u8() != 0) throw Malformed{"the host asked the phone to paste"};
  return clipboard;
}

host::Paired readPaired(StrictReader& reader) {
  host::Paired paired;
  paired.hostID = reader.text("host id");
  paired.deviceID = reader.text("device id");
  paired.deviceKey = reader.blob16();
  return paired;
}

host::Places readPlaces(StrictReader& reader) {
  host::Places message;
  message.hostID = reader.text("host id");
  PlaceList& list = message.list;
  list.port = reader.u16();
  const std::size_t count = reader.count("places", 8);
  for (std::size_t i = 0; i < count; ++i) {
    RemotePlace place;
    place.id = reader.text("place id");
    place.name = reader.text("place name");
    place.address = reader.text("place address");
    list.places.push_back(std::move(place));
  }
  list.here = reader.text("here");
  list.offer = reader.text("offer");
  list.offerKnown = reader.boolean("offerKnown");
  list.pathFinder = reader.boolean("pathFinder");
  return message;
}

host::OutsideStatusMessage readOutsideStatus(StrictReader& reader) {
  host::OutsideStatusMessage message;
  message.hostID = reader.text("host id");
  OutsideStatus& status = message.status;
  status.state = reader.enumeration<OutsideState>("outside state", 12);
  status.routerCode = reader.u16();
  status.place = reader.text("place");
  const std::uint8_t bits = reader.bits("outside bits", 0x07);
  status.onBattery = (bits & 0x01) != 0;
  status.keptAwake = (bits & 0x02) != 0;
  status.renewing = (bits & 0x04) != 0;
  if (const std::uint32_t seconds = reader.u32(); seconds != 0xFFFFFFFF) {
    status.secondsSinceMapped = seconds;
  }
  return message;
}

AudioInfo readAudioInfo(StrictReader& reader) {
  AudioInfo info;
  info.codec = reader.enumeration<AudioCodec>("audio codec", 4);
  info.sampleRate = reader.u32();
  info.channels = reader.u8();
  info.framesPerPacket = reader.u16();
  info.bitrate = reader.u32();
  info.magicCookie = reader.blob16();
  return info;
}

AudioFrame readAudioFrame(StrictReader& reader) {
  AudioFrame frame;
  frame.seq = reader.u32();
  frame.firstSample = reader.u64();
  frame.discontinuity = reader.boolean("discontinuity");
  const std::size_t count = reader.count("audio packets", 16);
  for (std::size_t i = 0; i < count; ++i) frame.packets.push_back(reader.blob16());
  return frame;
}

PunchAnswer readPunchAnswer(StrictReader& reader) {
  PunchAnswer answer;
  answer.testID = reader.u32();
  answer.mapping = reader.enumeration<MappingKind>("mapping", 2);
  const std::size_t count = reader.count("candidates", 4);
  for (std::size_t i = 0; i < count; ++i) {
    RemoteEndpoint candidate;
    candidate.address = reader.text("candidate address");
    candidate.port = reader.u16();
    answer.candidates.push_back(std::move(candidate));
  }
  return answer;
}

FitStatus readFitStatus(StrictReader& reader) {
  FitStatus status;
  status.state = reader.enumeration<FitStatus::State>("fit state", 6);
  status.width = reader.u16();
  status.height = reader.u16();
  // A size belongs to a fit that stands; any other state carries none.
  if (status.state != FitStatus::State::on && (status.width != 0 || status.height != 0)) {
    throw Malformed{"fit size without a fit"};
  }
  return status;
}

std::optional<HostMessage> readBody(MessageType type, StrictReader& reader) {
  switch (type) {
    case MessageType::welcome: return readWelcome(reader);
    case MessageType::streamInfo: return readStreamInfo(reader);
    case MessageType::videoFrame: return readVideoFrame(reader);
    case MessageType::pong: return host::Pong{reader.u64()};
    case MessageType::cursor: return readCursor(reader);
    case MessageType::stats: return readStats(reader);
    case MessageType::notice: return host::Notice{reader.text("notice")};
    case MessageType::clipboard: return readClipboard(reader);
    case MessageType::paired: return readPaired(reader);
    case MessageType::places: return readPlaces(reader);
    case MessageType::outsideStatus: return readOutsideStatus(reader);
    case MessageType::audioInfo: return readAudioInfo(reader);
    case MessageType::audioFrame: return readAudioFrame(reader);
    case MessageType::punchAnswer: return readPunchAnswer(reader);
    case MessageType::fitStatus: return readFitStatus(reader);
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<RawFrame> splitFrame(ByteView frame) {
  if (frame.size() < kHeaderSize) return std::nullopt;
  if (lengthField(frame) != frame.size() - kHeaderSize) return std::nullopt;
  return RawFrame{frame[4], frame.subspan(kHeaderSize)};
}

void FrameAssembler::append(ByteView bytes) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<OwnedFrame> FrameAssembler::next() {
  if (buffer_.size() < kHeaderSize) return std::nullopt;
  const std::size_t length = lengthField(buffer_);
  if (buffer_.size() - kHeaderSize < length) return std::nullopt;
  const auto bodyStart = buffer_.begin() + kHeaderSize;
  OwnedFrame frame{buffer_[4], Bytes(bodyStart, bodyStart + static_cast<std::ptrdiff_t>(length))};
  buffer_.erase(buffer_.begin(), bodyStart + static_cast<std::ptrdiff_t>(length));
  return frame;
}

HostDecodeResult HostDecodeResult::decoded(HostMessage message) {
  return HostDecodeResult(Outcome::decoded, std::move(message), {});
}

HostDecodeResult HostDecodeResult::failed(Outcome outcome, std::string reason) {
  return HostDecodeResult(outcome, std::nullopt, std::move(reason));
}

HostDecodeResult decodeHostMessage(MessageType type, ByteView body) {
  using Outcome = HostDecodeResult::Outcome;
  try {
    StrictReader reader(body);
    auto message = readBody(type, reader);
    if (!message) {
      return HostDecodeResult::failed(
          Outcome::notHostType, fmt::format("the host sends no type {:#04x}", rawValue(type)));
    }
    reader.finish();
    return HostDecodeResult::decoded(std::move(*message));
  } catch (const ByteReader::Failure&) {
    return HostDecodeResult::failed(Outcome::malformed, "body ends early");
  } catch (const Malformed& malformed) {
    return HostDecodeResult::failed(Outcome::malformed, malformed.reason);
  }
}

HostDecodeResult decodeHostFrame(ByteView frame) {
  const auto raw = splitFrame(frame);
  if (!raw) {
    return HostDecodeResult::failed(HostDecodeResult::Outcome::malformed,
                                    "length field does not match the frame");
  }
  const auto type = messageType(raw->type);
  if (!type) {
    return HostDecodeResult::failed(HostDecodeResult::Outcome::notHostType,
                                    fmt::format("type byte {:#04x} names no message", raw->type));
  }
  return decodeHostMessage(*type, raw->body);
}

}  // namespace orva::phone
