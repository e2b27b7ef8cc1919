#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "media/pcm_adapter.h"
#include "platform/audio/fdk_aac_encoder.h"
#include "platform/audio/pcm_buffer.h"
#include "platform/bytes.h"
#include "protocol/host_message.h"
#include "protocol/message_enums.h"

namespace orva {

// Turns captured sound into self-contained packets for the phone (AAC-ELD in the host; AAC-LC
// and raw 16-bit PCM work too) and describes them with the AudioInfo the phone sets its decoder
// up with. One encoder serves one capture run, or one bit rate within it; it is used only on the
// capture's queue.
class AudioPacketEncoder {
 public:
  static constexpr double kLowestSampleRate = 8000;
  static constexpr double kHighestSampleRate = 192000;
  static constexpr int kMostChannels = 8;
  // Frames per packet, tried in order: 480 is the phone's usual ELD frame; 512 where an encoder
  // refuses it.
  static constexpr std::array<int, 2> kELDFramesPerPacket{480, 512};
  static constexpr std::array<int, 1> kLCFramesPerPacket{1024};
  static constexpr int kMostPCMFramesPerPacket = 480;
  static constexpr int kLargestPCMPacket = 4096;

  // The encoder, or nothing for parameters out of range, a codec it does not make (none, opus)
  // or an AAC encoder that refuses every frame length or gives no configuration.
  static std::unique_ptr<AudioPacketEncoder> make(double sampleRate, int channels, int bitrate,
                                                  AudioCodec codec);

  // The largest applicable rate not above the wanted one, or the smallest when all are above
  // it; nothing when there are none (the encoder keeps its own default then).
  static std::optional<int> snappedBitrate(std::vector<int> applicable, int wanted);

  // Forgets the sound buffered inside, as after a gap.
  void reset();

  // The buffer in inputFormat(): the buffer itself when it is already, a converted one in the
  // encoder's own storage otherwise, nothing when it cannot be converted. Valid until the next
  // call.
  const audio::PcmBuffer* adapted(const audio::PcmBuffer& buffer);

  // The packets completed by an adapted buffer, in order (maybe none).
  std::vector<Bytes> encode(const audio::PcmBuffer& adapted);

  const AudioInfo& info() const { return info_; }
  const audio::PcmFormat& inputFormat() const { return inputFormat_; }

 private:
  struct PCM16 {};
  using Backend = std::variant<std::unique_ptr<audio::FdkAacEncoder>, PCM16>;

  AudioPacketEncoder(audio::PcmFormat inputFormat, AudioInfo info, Backend backend);

  static std::unique_ptr<AudioPacketEncoder> makeAAC(const audio::PcmFormat& format, int bitrate,
                                                     AudioCodec codec);
  std::vector<Bytes> encodeAAC(const audio::PcmBuffer& buffer, audio::FdkAacEncoder& encoder);
  std::vector<Bytes> encodePCM16(const audio::PcmBuffer& buffer);

  audio::PcmFormat inputFormat_;
  AudioInfo info_;
  Backend backend_;
  std::vector<std::int16_t> pcmPending_;
  std::vector<std::int16_t> aacInput_;  // storage reused from buffer to buffer
  std::optional<PcmAdapter> adapter_;
  audio::PcmBuffer adaptedBuffer_;
};

}  // namespace orva
