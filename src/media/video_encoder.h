#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "platform/bytes.h"
#include "platform/dispatch/clock.h"
#include "platform/video/codec_session.h"
#include "platform/video/encoded_sample.h"
#include "platform/video/video_picture.h"
#include "protocol/message_enums.h"

namespace orva {

class SerialQueue;

// One H.264 or HEVC encoder for one stream. Made only through make(), which walks an ordered list
// of attempts and keeps the first encoder that opens: hardware first, the phone's codec before
// the other, and only then encoders where the hardware is merely allowed. Tuned for a live
// screen: no frame reordering, key frames practically only on demand, speed before quality.
//
// make(), encode() and setBitrate() are called from one queue (the stream pipeline's). Pictures
// are encoded on the encoder's own thread, where each submitted picture's handler runs once with
// its output; a handler must only capture values and hop back to its owner's queue.
class VideoEncoder {
 public:
  struct Attempt {
    enum class Hardware : std::uint8_t {
      required,  // a hardware encoder or nothing
      allowed,   // a hardware encoder when one opens, else software
      never,     // software only
    };

    VideoCodec codec = VideoCodec::h264;
    bool lowLatency = false;
    Hardware hardware = Hardware::required;

    friend bool operator==(const Attempt&, const Attempt&) = default;
  };

  struct EncoderError {
    enum class Kind { creationFailed };

    Kind kind = Kind::creationFailed;
    // The status of the last attempt tried (a libavcodec error); 0 when the list was empty.
    std::int32_t status = 0;

    friend bool operator==(const EncoderError&, const EncoderError&) = default;
  };

  using MakeResult = std::variant<std::unique_ptr<VideoEncoder>, EncoderError>;
  using Picture = std::shared_ptr<const VideoPicture>;
  using Sample = std::shared_ptr<const EncodedSample>;
  // The status of the picture's encoding (0 for success) and its output, if any.
  using Handler = std::function<void(std::int32_t status, Sample sample)>;

  // encode() on an encoder whose session was dropped.
  static constexpr std::int32_t kInvalidSession = -12903;
  // encode() with no picture, or one of another size than the encoder's.
  static constexpr std::int32_t kInvalidPicture = -12902;

  // The first of `attempts` (without them, defaultAttempts(preferred)) that `open` opens, on
  // `clock`. The opener is the caller's (the library's encoders, or a test's stand-in) and must be
  // given.
  static MakeResult make(VideoCodec preferred, int width, int height, int fps, std::int64_t bitrate,
                         std::optional<std::vector<Attempt>> attempts, video::SessionOpener open,
                         std::shared_ptr<Clock> clock = systemClock());

  // The preferred codec and then the other, each first with ordinary and then with low-latency
  // rate control, hardware required. Alone, these rebuild an encoder after repeated failures.
  static std::vector<Attempt> hardwareAttempts(VideoCodec preferred);
  // hardwareAttempts(preferred), then H.264 and HEVC with hardware allowed.
  static std::vector<Attempt> defaultAttempts(VideoCodec preferred);

  ~VideoEncoder();
  VideoEncoder(const VideoEncoder&) = delete;
  VideoEncoder& operator=(const VideoEncoder&) = delete;

  // Queues one picture of exactly this encoder's size. 0 when the encoder took it: `handler`
  // then runs once, on the encoder's thread, unless the session is dropped first. Otherwise
  // kInvalidSession or kInvalidPicture, and the handler never runs.
  std::int32_t encode(Picture picture, bool forceKeyframe, Handler handler);

  // The average bit rate from the next picture on, with at most 1.5 times as many bits in any
  // one second, without a key frame where the encoder takes a new rate live (libx264). The
  // others (libx265, VA-API) must be opened again, which starts with a key frame: they are
  // reopened at most once every two seconds (BitrateReopenPolicy), at the rate wanted last, or
  // earlier at a key frame that is asked for anyway.
  void setBitrate(std::int64_t bitsPerSecond);

  // Drops the session: encode() fails from now on, pictures still waiting are thrown away and
  // their handlers never run. Also done on destruction.
  void invalidate();
  // Invalidates an encoder that may never give back the picture inside, and ends it without
  // waiting for that picture, as its destruction would.
  static void letGo(std::unique_ptr<VideoEncoder> encoder);

  // Whether a hardware encoder does the work; false once the session is dropped.
  bool usesHardware() const;

  VideoCodec codec() const { return codec_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool lowLatency() const { return lowLatency_; }
  // True unless hardware was required. Every session here is set up to hand out each picture
  // before taking the next, so this tells only how the encoder was found.
  bool flushesEachFrame() const { return flushesEachFrame_; }

  static bool isKeyframe(const EncodedSample& sample) { return sample.keyframe(); }
  // The parameter sets of the sample's format that belong to `codec` (H.264: SPS and PPS; HEVC:
  // VPS, SPS and PPS), in the format's order; empty when the sample has no format.
  static std::vector<Bytes> parameterSets(const EncodedSample& sample, VideoCodec codec);

 private:
  class Worker;

  VideoEncoder(const Attempt& attempt, int width, int height, bool flushesEachFrame,
               std::unique_ptr<video::CodecSession> session, const video::SessionSpec& spec,
               video::SessionOpener open, std::shared_ptr<Clock> clock);

  VideoCodec codec_;
  int width_;
  int height_;
  bool lowLatency_;
  bool flushesEachFrame_;
  bool usesHardware_;
  std::shared_ptr<Worker> worker_;
  std::shared_ptr<SerialQueue> queue_;  // none once let go
};

}  // namespace orva
