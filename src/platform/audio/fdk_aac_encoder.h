#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/bytes.h"

namespace orva::audio {

// What an AAC encoder is opened for.
struct AacEncoderSetup {
  enum class Profile : std::uint8_t {
    lowComplexity,     // MPEG-4 AAC-LC, object type 2
    enhancedLowDelay,  // MPEG-4 AAC-ELD, object type 39
  };

  Profile profile = Profile::enhancedLowDelay;
  int sampleRate = 48000;
  int channels = 2;
  int framesPerPacket = 480;
  int bitrate = 0;  // bits per second; 0 leaves the encoder's own choice

  friend bool operator==(const AacEncoderSetup&, const AacEncoderSetup&) = default;
};

// An AAC encoder of libfdk-aac producing raw packets (no transport framing), one access unit
// each, with constant bit rate. Not thread-safe: its owner calls it from one thread at a time.
class FdkAacEncoder {
 public:
  // The encoder, or nothing when libfdk-aac refuses the setup.
  static std::unique_ptr<FdkAacEncoder> open(const AacEncoderSetup& setup);

  // The usual AAC bit rates the encoder keeps as they are for the setup's profile, sample rate,
  // channels and frame length (the setup's own bit rate is ignored), lowest first. Empty when the
  // encoder refuses the setup. The encoder would clamp any other rate into the same range.
  static std::vector<int> applicableBitrates(const AacEncoderSetup& setup);

  ~FdkAacEncoder();
  FdkAacEncoder(const FdkAacEncoder&) = delete;
  FdkAacEncoder& operator=(const FdkAacEncoder&) = delete;

  int framesPerPacket() const { return framesPerPacket_; }
  // The rate the encoder really uses, read back after it was set up.
  int bitrate() const { return bitrate_; }
  // The MPEG-4 AudioSpecificConfig a decoder needs.
  const Bytes& audioSpecificConfig() const { return audioSpecificConfig_; }
  std::size_t maxPacketBytes() const { return maxPacketBytes_; }

  // Encodes interleaved samples (a whole number of frames) and appends each packet that is now
  // complete. A call may complete no packet (the encoder is still filling one) or several. False
  // on an encoder error; the packets made before it stay appended.
  bool encode(std::span<const std::int16_t> samples, std::vector<Bytes>& packets);

  // Forgets the sound buffered inside, as after a gap.
  void reset();

 private:
  struct Handle;

  explicit FdkAacEncoder(std::unique_ptr<Handle> handle);

  std::unique_ptr<Handle> handle_;
  int framesPerPacket_ = 0;
  int bitrate_ = 0;
  std::size_t maxPacketBytes_ = 0;
  Bytes audioSpecificConfig_;
  Bytes output_;
};

}  // namespace orva::audio
