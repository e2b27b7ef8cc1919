#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/bytes.h"
#include "protocol/audio_frame.h"
#include "protocol/frame.h"
#include "protocol/message_enums.h"
#include "protocol/message_type.h"
#include "values/fit_status.h"
#include "values/outside_status.h"
#include "values/place_list.h"
#include "values/punch_values.h"

namespace orva {

// One display as the phone sees it.
struct DisplayInfo {
  std::uint32_t id = 0;
  std::string name;
  std::uint16_t widthPt = 0;
  std::uint16_t heightPt = 0;
  std::uint16_t widthPx = 0;
  std::uint16_t heightPx = 0;
  bool isMain = false;

  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

// What the stream that starts now looks like.
struct StreamInfoMessage {
  std::uint32_t displayID = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  VideoCodec codec = VideoCodec::h264;
  StreamQuality quality = StreamQuality::high;
  std::uint8_t fps = 0;

  friend bool operator==(const StreamInfoMessage&, const StreamInfoMessage&) = default;
};

// The stream's figures, shown on the phone.
struct StatsMessage {
  float fps = 0;
  std::uint32_t bitrateKbps = 0;
  std::uint32_t targetKbps = 0;
  float latencyMs = 0;
  float encodeMs = 0;
  std::uint32_t dropped = 0;

  friend bool operator==(const StatsMessage&, const StatsMessage&) = default;
};

// The format of the sound packets that follow; the capture compares these to notice a change.
struct AudioInfo {
  AudioCodec codec = AudioCodec::none;
  std::uint32_t sampleRate = 0;
  std::uint8_t channels = 0;
  std::uint16_t framesPerPacket = 0;
  std::uint32_t bitrate = 0;
  Bytes magicCookie;  // the decoder's configuration bytes

  // No codec and every field zero: tells the phone that no sound comes.
  static AudioInfo stopped() { return {}; }

  friend bool operator==(const AudioInfo&, const AudioInfo&) = default;
};

// The messages whose values have no record of their own elsewhere.
namespace host {

struct Welcome {
  // The session protocol this host speaks: its one definition, which the welcome, the mDNS
  // record, the updater and the bundle's Info.json (cmake/orva_bundle.cmake) all take.
  static constexpr std::uint16_t kVersion = 10;

  std::uint16_t version = kVersion;
  std::string hostName;
  std::string hostID;
  std::vector<DisplayInfo> displays;  // at most 255 are sent
  std::uint32_t streamedDisplayID = 0;

  friend bool operator==(const Welcome&, const Welcome&) = default;
};

// The stream pipeline builds these frames in place (VideoFrame::beginFrame); this form is for
// everyone else.
struct VideoFrameMessage {
  std::uint32_t frameID = 0;
  std::uint64_t captureMicros = 0;
  std::uint8_t flags = 0;  // VideoFrame::keyframe, VideoFrame::refinement
  std::vector<Bytes> parameterSets;
  Bytes payload;

  friend bool operator==(const VideoFrameMessage&, const VideoFrameMessage&) = default;
};

struct Pong {
  std::uint64_t value = 0;  // the ping's own value

  friend bool operator==(const Pong&, const Pong&) = default;
};

struct Cursor {
  float x = 0;
  float y = 0;

  friend bool operator==(const Cursor&, const Cursor&) = default;
};

struct Notice {
  std::string text;

  friend bool operator==(const Notice&, const Notice&) = default;
};

// The host's clipboard; the host never asks the phone to paste.
struct Clipboard {
  std::string text;

  friend bool operator==(const Clipboard&, const Clipboard&) = default;
};

struct Paired {
  std::string hostID;
  std::string deviceID;
  Bytes deviceKey;

  friend bool operator==(const Paired&, const Paired&) = default;
};

struct Places {
  std::string hostID;
  PlaceList list;  // at most 8 places are sent

  friend bool operator==(const Places&, const Places&) = default;
};

struct OutsideStatusMessage {
  std::string hostID;
  OutsideStatus status;

  friend bool operator==(const OutsideStatusMessage&, const OutsideStatusMessage&) = default;
};

}  // namespace host

// Everything the host sends to the phone, in the order of their type bytes (clipboard aside).
using HostMessage =
    std::variant<host::Welcome, StreamInfoMessage, host::VideoFrameMessage, host::Pong,
                 host::Cursor, StatsMessage, host::Notice, host::Clipboard, host::Paired,
                 host::Places, host::OutsideStatusMessage, AudioInfo, AudioFrame, PunchAnswer,
                 FitStatus>;

// The type byte the message goes out with.
MessageType typeOf(const HostMessage& message);

// One whole frame, ready to send. Each writer reserves the frame's size up front (64 bytes for
// the small messages), so building one does not reallocate.
Frame encoded(const HostMessage& message);

}  // namespace orva
