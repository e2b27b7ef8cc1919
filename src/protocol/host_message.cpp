/*
 * Turns each `HostMessage` into one binary frame. `encoded` visits the variant and picks the
 * `encode` overload for the value it holds; that overload opens a `ByteWriter` with the message
 * type, writes the fields and finishes the frame. The order and width of those writes are the wire
 * layout, so reordering them changes the protocol even though the code still compiles. Message
 * types are named both in the overloads and in the table behind `typeOf`, and the two must agree.
 */
#include "protocol/host_message.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "platform/log/logger.h"
#include "protocol/byte_writer.h"
#include "protocol/punch_candidates.h"
#include "protocol/video_frame.h"

namespace orva {
namespace {

constexpr Logger kSessionLog(LogCategory::session);
constexpr Logger kRemoteLog(LogCategory::remote);

constexpr std::size_t kMaxDisplays = 255;
// A cap on the list itself; the count byte could name more.
constexpr std::size_t kMaxPlaces = 8;
// Stands for "not mapped" on the wire, so a real count of seconds never takes this value.
constexpr std::uint32_t kNeverMapped = std::numeric_limits<std::uint32_t>::max();

// One bit each, so that `outsideBits` can combine them in a single byte.
constexpr std::uint8_t kOnBattery = 0x01;
constexpr std::uint8_t kKeptAwake = 0x02;
constexpr std::uint8_t kRenewing = 0x04;

// The type byte of each case, in the variant's order.
constexpr std::array kCaseTypes = {
    MessageType::welcome,    MessageType::streamInfo,    MessageType::videoFrame,
    MessageType::pong,       MessageType::cursor,        MessageType::stats,
    MessageType::notice,     MessageType::clipboard,     MessageType::paired,
    MessageType::places,     MessageType::outsideStatus, MessageType::audioInfo,
    MessageType::audioFrame, MessageType::punchAnswer,   MessageType::fitStatus,
};
// Catches a case added to the variant but not to the table. It compares lengths only, so two
// swapped entries would still pass.
static_assert(kCaseTypes.size() == std::variant_size_v<HostMessage>);

void writeDisplay(const DisplayInfo& display, ByteWriter& writer) {
  writer.u32(display.id);
  writer.string(display.name);
  writer.u16(display.widthPt);
  writer.u16(display.heightPt);
  writer.u16(display.widthPx);
  writer.u16(display.heightPx);
  writer.boolean(display.isMain);
}

// The count is one byte: more displays than it can name would corrupt the frame, so the rest
// stay out and the log says which.
void writeDisplays(const std::vector<DisplayInfo>& displays, ByteWriter& writer) {
  // With 300 displays, the first 255 are written and the ids at positions 255 to 299 go to the
  // log.
  const std::size_t count = std::min(displays.size(), kMaxDisplays);
  if (count < displays.size()) {
    std::vector<std::uint32_t> leftOut;
    for (std::size_t i = count; i < displays.size(); ++i) leftOut.push_back(displays[i].id);
    kSessionLog.error("welcome: {} displays, left out the last {} (ids {})", displays.size(),
                      leftOut.size(), fmt::join(leftOut, ", "));
  }
  writer.u8(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < count; ++i) writeDisplay(displays[i], writer);
}

// The first eight in list order are kept, so the caller's order decides which places are sent. The
// count written is the capped one, since it has to match the number of id, name and address
// triples that follow.
void writePlaces(const std::vector<RemotePlace>& places, ByteWriter& writer) {
  const std::size_t count = std::min(places.size(), kMaxPlaces);
  if (count < places.size()) kRemoteLog.info("places: sent {} of {}", count, places.size());
  writer.u8(static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < count; ++i) {
    writer.string(places[i].id);
    writer.string(places[i].name);
    writer.string(places[i].address);
  }
}

// On battery and renewing, but not kept awake, gives 0x01 | 0x04 = 0x05.
std::uint8_t outsideBits(const OutsideStatus& status) {
  return static_cast<std::uint8_t>((status.onBattery ? kOnBattery : 0) |
                                   (status.keptAwake ? kKeptAwake : 0) |
                                   (status.renewing ? kRenewing : 0));
}

// An absent value becomes 4294967295. A real count of that size is lowered by one to 4294967294,
// so it cannot be mistaken for "not mapped"; smaller counts, zero included, pass unchanged.
std::uint32_t secondsOnWire(const std::optional<std::uint32_t>& seconds) {
  if (!seconds) return kNeverMapped;
  return std::min(*seconds, kNeverMapped - 1);
}

// Shared path for messages that need no size of their own: `body` adds the fields between opening
// the writer and finishing the frame. It runs once, before this returns, so the callers' lambdas
// can safely capture the message by reference.
template <class Body>
Frame smallFrame(MessageType type, Body&& body) {
  ByteWriter writer(type);
  body(writer);
  return writer.finishFrame();
}

Frame encode(const host::Welcome& welcome) {
  return smallFrame(MessageType::welcome, [&](ByteWriter& writer) {
    writer.u16(welcome.version);
    writer.string(welcome.hostName);
    writer.string(welcome.hostID);
    writeDisplays(welcome.displays, writer);
    writer.u32(welcome.streamedDisplayID);
  });
}

Frame encode(const StreamInfoMessage& info) {
  return smallFrame(MessageType::streamInfo, [&](ByteWriter& writer) {
    writer.u32(info.displayID);
    writer.u16(info.width);
    writer.u16(info.height);
    // The enumerators' numeric values go out as they are, so renumbering `VideoCodec` or
    // `StreamQuality` would change the protocol.
    writer.u8(static_cast<std::uint8_t>(info.codec));
    writer.u8(static_cast<std::uint8_t>(info.quality));
    writer.u8(info.fps);
  });
}

// `beginFrame` is given only the payload's size, not its bytes. The payload must therefore be
// appended here, whole and before `finishFrame`, so that what is written matches the size
// announced.
Frame encode(const host::VideoFrameMessage& frame) {
  ByteWriter writer = VideoFrame::beginFrame(frame.frameID, frame.captureMicros, frame.flags,
                                             frame.parameterSets, frame.payload.size());
  writer.bytes(frame.payload);
  return writer.finishFrame();
}

Frame encode(const host::Pong& pong) {
  return smallFrame(MessageType::pong, [&](ByteWriter& writer) { writer.u64(pong.value); });
}

Frame encode(const host::Cursor& cursor) {
  return smallFrame(MessageType::cursor, [&](ByteWriter& writer) {
    writer.f32(cursor.x);
    writer.f32(cursor.y);
  });
}

Frame encode(const StatsMessage& stats) {
  return smallFrame(MessageType::stats, [&](ByteWriter& writer) {
    writer.f32(stats.fps);
    writer.u32(stats.bitrateKbps);
    writer.u32(stats.targetKbps);
    writer.f32(stats.latencyMs);
    writer.f32(stats.encodeMs);
    writer.u32(stats.dropped);
  });
}

Frame encode(const host::Notice& notice) {
  return smallFrame(MessageType::notice, [&](ByteWriter& writer) { writer.string(notice.text); });
}

Frame encode(const host::Clipboard& clipboard) {
  return smallFrame(MessageType::clipboard, [&](ByteWriter& writer) {
    writer.string(clipboard.text);
    // `host::Clipboard` has no field for this. The constant still has to be written, as it is part
    // of the message's layout.
    writer.boolean(false);  // paste
  });
}

Frame encode(const host::Paired& paired) {
  return smallFrame(MessageType::paired, [&](ByteWriter& writer) {
    writer.string(paired.hostID);
    writer.string(paired.deviceID);
    writer.blob16(paired.deviceKey);
  });
}

Frame encode(const host::Places& places) {
  return smallFrame(MessageType::places, [&](ByteWriter& writer) {
    writer.string(places.hostID);
    writer.u16(places.list.port);
    writePlaces(places.list.places, writer);
    writer.string(places.list.here);
    writer.string(places.list.offer);
    writer.boolean(places.list.offerKnown);
    writer.boolean(places.list.pathFinder);
  });
}

// The three flags share one byte and the optional time is always written, so neither changes the
// number of fields in the message.
Frame encode(const host::OutsideStatusMessage& message) {
  const OutsideStatus& status = message.status;
  return smallFrame(MessageType::outsideStatus, [&](ByteWriter& writer) {
    writer.string(message.hostID);
    writer.u8(static_cast<std::uint8_t>(status.state));
    writer.u16(status.routerCode);
    writer.string(status.place);
    writer.u8(outsideBits(status));
    writer.u32(secondsOnWire(status.secondsSinceMapped));
  });
}

// `AudioInfo::stopped()` takes this same path: its zero fields and empty cookie are written like
// any others, so the end of sound needs no separate message.
Frame encode(const AudioInfo& info) {
  return smallFrame(MessageType::audioInfo, [&](ByteWriter& writer) {
    writer.u8(static_cast<std::uint8_t>(info.codec));
    writer.u32(info.sampleRate);
    writer.u8(info.channels);
    writer.u16(info.framesPerPacket);
    writer.u32(info.bitrate);
    writer.blob16(info.magicCookie);
  });
}

Frame encode(const AudioFrame& frame) {
  // The frame states its own capacity because its size depends on the sound data it carries,
  // unlike the small messages that use the writer's default.
  ByteWriter writer(MessageType::audioFrame, frame.frameCapacity());
  frame.write(writer);
  return writer.finishFrame();
}

Frame encode(const PunchAnswer& answer) {
  return smallFrame(MessageType::punchAnswer, [&](ByteWriter& writer) {
    writer.u32(answer.testID);
    writer.u8(static_cast<std::uint8_t>(answer.mapping));
    // `Punch` writes the candidate list, so any change to its layout belongs there and not here.
    Punch::write(answer.candidates, writer);
  });
}

Frame encode(const FitStatus& status) {
  return smallFrame(MessageType::fitStatus, [&](ByteWriter& writer) {
    writer.u8(static_cast<std::uint8_t>(status.state));
    writer.u16(status.width);
    writer.u16(status.height);
  });
}

}  // namespace

// Relies on the table following the variant's order: a `host::Pong` has index 3, and entry 3 is
// `MessageType::pong`. Moving a case in the variant means moving its entry as well.
MessageType typeOf(const HostMessage& message) { return kCaseTypes[message.index()]; }

Frame encoded(const HostMessage& message) {
  // The overload is chosen at compile time for every case, so a new alternative without a matching
  // `encode` stops the build here instead of failing at run time.
  return std::visit([](const auto& body) { return encode(body); }, message);
}

}  // namespace orva
