#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/video/codec.h"
#include "platform/video/encoded_sample.h"
#include "platform/video/video_picture.h"

namespace orva::video {

// Which kind of encoder a session is opened on.
enum class Engine : std::uint8_t {
  hardware,  // the graphics card's encoder (VA-API)
  software,  // libx264 or libx265 on the processor
};

// What to open: the codec, the engine, the size, the frame rate and the starting bit rate.
struct SessionSpec {
  Codec codec = Codec::h264;
  Engine engine = Engine::software;
  // Asks for the engine's low-latency mode where it has one (VA-API's low-power encoder); the
  // software encoders always run with zero frames of delay.
  bool lowLatency = false;
  int width = 0;
  int height = 0;
  int fps = 60;
  std::int64_t bitrate = 0;  // bits per second

  friend bool operator==(const SessionSpec&, const SessionSpec&) = default;
};

// One open encoder. Not thread-safe: its owner calls it from one thread at a time.
class CodecSession {
 public:
  virtual ~CodecSession() = default;

  // Hands one picture to the encoder and appends every picture that came out to `out` (the
  // encoders are set up so that this one comes out at once). 0, or the library's error.
  virtual std::int32_t encode(const std::shared_ptr<const VideoPicture>& picture,
                              bool forceKeyframe, std::int64_t presentationMicros,
                              std::vector<EncodedSample>& out) = 0;

  // Ends the stream: appends the pictures the encoder still held.
  virtual void drain(std::vector<EncodedSample>& out) = 0;

  // Applies a new average bit rate (and its 1.5× peak over any second) from the next picture on,
  // without a key frame. False when this encoder takes a new rate only by being opened again.
  virtual bool setBitrate(std::int64_t bitsPerSecond) = 0;

  virtual bool usesHardware() const = 0;
  // The library's name of the encoder, for the log.
  virtual std::string_view encoderName() const = 0;
};

// A session, or the status (a negative libavcodec error) of the failed opening.
using OpenResult = std::variant<std::unique_ptr<CodecSession>, std::int32_t>;
using SessionOpener = std::function<OpenResult(const SessionSpec&)>;

// Opens a libavcodec encoder: VA-API for hardware, libx264 or libx265 for software. Every
// session takes I420 pictures of exactly the size it was opened for, which must be even on both
// sides.
OpenResult openCodecSession(const SessionSpec& spec);

}  // namespace orva::video
