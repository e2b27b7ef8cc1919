/*
 * Turns float sound buffers into 16-bit samples and cuts or encodes them into packets, with either
 * an FDK AAC encoder or plain PCM behind one interface. The factory settles the backend and the
 * AudioInfo together, and neither changes afterwards, so another bit rate takes another object. A
 * buffer goes through adapted() first and its result into encode(), which hands back just the
 * packets that became complete. Sound short of a full packet waits for the next call, until
 * reset() discards it.
 */
#include "media/audio_packet_encoder.h"

#include <algorithm>
#include <cmath>

#include "media/aac_magic_cookie.h"

namespace orva {

using audio::AacEncoderSetup;
using audio::FdkAacEncoder;
using audio::PcmBuffer;
using audio::PcmFormat;

namespace {

// Full scale is ±1.0; halves round away from zero, and what lies beyond full scale is clipped.
std::int16_t toPCM16(float sample) {
  // NaN would pass through the clamp unchanged, and converting it to an integer is undefined
  // behaviour, so it becomes silence.
  if (std::isnan(sample)) return 0;
  // 0.5 gives 16384 and -1.0 gives -32768, while 1.0 gives 32768, one too many for 16 bits, and is
  // clipped to 32767. Clamping comes before the cast, as an out-of-range cast is undefined.
  const double scaled = std::round(static_cast<double>(sample) * 32768.0);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

// Shifting the unsigned bits fixes the byte order whatever the machine's own: -2 is 0xFFFE and
// goes out as FE FF.
void appendLittleEndian(Bytes& out, std::int16_t sample) {
  const auto bits = static_cast<std::uint16_t>(sample);
  out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
  out.push_back(static_cast<std::uint8_t>(bits >> 8));
}

}  // namespace

std::optional<int> AudioPacketEncoder::snappedBitrate(std::vector<int> applicable, int wanted) {
  if (applicable.empty()) return std::nullopt;
  std::sort(applicable.begin(), applicable.end());
  // Finds the first rate strictly above the wanted one, so the one before it is the answer. With
  // 32000, 64000 and 96000, a wish for 70000 or exactly 64000 gives 64000, and 20000 gives 32000.
  const auto above = std::upper_bound(applicable.begin(), applicable.end(), wanted);
  return above == applicable.begin() ? applicable.front() : *std::prev(above);
}

std::unique_ptr<AudioPacketEncoder> AudioPacketEncoder::make(double sampleRate, int channels,
                                                             int bitrate, AudioCodec codec) {
  // Written as a negated range so that a NaN rate, for which every comparison is false, is refused
  // too.
  if (!(sampleRate >= kLowestSampleRate && sampleRate <= kHighestSampleRate) || channels < 1 ||
      channels > kMostChannels) {
    return nullptr;
  }
  const PcmFormat format{sampleRate, channels, PcmFormat::Sample::float32};
  const auto truncatedRate = static_cast<std::uint32_t>(sampleRate);
  switch (codec) {
    case AudioCodec::none:
    case AudioCodec::opus: return nullptr;
    case AudioCodec::pcm16: {
      // A sample takes two bytes, so the byte limit shortens packets with many channels: stereo
      // allows 1024 frames and stays at 480, eight channels get 4096 / 16 = 256.
      const int framesPerPacket =
          std::min(kMostPCMFramesPerPacket, kLargestPCMPacket / (2 * channels));
      // The requested bit rate plays no part for PCM; the rate follows from the format, 48000 × 16
      // × 2 = 1,536,000 bit/s for stereo at 48 kHz.
      AudioInfo info{AudioCodec::pcm16,
                     truncatedRate,
                     static_cast<std::uint8_t>(channels),
                     static_cast<std::uint16_t>(framesPerPacket),
                     truncatedRate * 16u * static_cast<std::uint32_t>(channels),
                     {}};
      return std::unique_ptr<AudioPacketEncoder>(
          new AudioPacketEncoder(format, std::move(info), PCM16{}));
    }
    case AudioCodec::aacELD:
    case AudioCodec::aacLC: return makeAAC(format, bitrate, codec);
  }
  return nullptr;
}

std::unique_ptr<AudioPacketEncoder> AudioPacketEncoder::makeAAC(const PcmFormat& format,
                                                                int bitrate, AudioCodec codec) {
  const bool eld = codec == AudioCodec::aacELD;
  const std::vector<int> candidates =
      eld ? std::vector<int>(kELDFramesPerPacket.begin(), kELDFramesPerPacket.end())
          : std::vector<int>(kLCFramesPerPacket.begin(), kLCFramesPerPacket.end());
  for (const int framesPerPacket : candidates) {
    AacEncoderSetup setup{
        eld ? AacEncoderSetup::Profile::enhancedLowDelay : AacEncoderSetup::Profile::lowComplexity,
        static_cast<int>(format.sampleRate), format.channels, framesPerPacket, 0};
    // The applicable rates depend on the rest of the setup, so they are asked for anew with each
    // frame length.
    setup.bitrate = snappedBitrate(FdkAacEncoder::applicableBitrates(setup), bitrate).value_or(0);
    auto encoder = FdkAacEncoder::open(setup);
    // An encoder that opens with another frame length counts as a refusal, since the AudioInfo
    // below states the length asked for.
    if (!encoder || encoder->framesPerPacket() != framesPerPacket) continue;
    // Without its configuration the phone cannot decode a thing: no other length would help.
    if (encoder->audioSpecificConfig().empty()) return nullptr;
    // Read back from the open encoder, so the info and the cookie carry the rate in use, not the
    // one wished for.
    const auto actualRate = static_cast<std::uint32_t>(encoder->bitrate());
    AudioInfo info{codec,
                   static_cast<std::uint32_t>(format.sampleRate),
                   static_cast<std::uint8_t>(format.channels),
                   static_cast<std::uint16_t>(framesPerPacket),
                   actualRate,
                   aacMagicCookie(encoder->audioSpecificConfig(), actualRate,
                                  static_cast<std::uint32_t>(encoder->maxPacketBytes()))};
    return std::unique_ptr<AudioPacketEncoder>(
        new AudioPacketEncoder(format, std::move(info), std::move(encoder)));
  }
  return nullptr;
}

AudioPacketEncoder::AudioPacketEncoder(PcmFormat inputFormat, AudioInfo info, Backend backend)
    : inputFormat_(inputFormat), info_(std::move(info)), backend_(std::move(backend)) {}

void AudioPacketEncoder::reset() {
  if (auto* encoder = std::get_if<std::unique_ptr<FdkAacEncoder>>(&backend_)) (*encoder)->reset();
  pcmPending_.clear();  // keeps its storage
}

const PcmBuffer* AudioPacketEncoder::adapted(const PcmBuffer& buffer) {
  if (buffer.format == inputFormat_) return &buffer;
  // The adapter is kept while the incoming format stays the same and rebuilt when it changes.
  if (!adapter_ || !(adapter_->from() == buffer.format))
    adapter_.emplace(buffer.format, inputFormat_);
  auto converted = adapter_->convert(buffer);
  if (!converted) return nullptr;
  adaptedBuffer_ = std::move(*converted);
  return &adaptedBuffer_;
}

std::vector<Bytes> AudioPacketEncoder::encode(const PcmBuffer& adapted) {
  if (auto* encoder = std::get_if<std::unique_ptr<FdkAacEncoder>>(&backend_)) {
    return encodeAAC(adapted, **encoder);
  }
  return encodePCM16(adapted);
}

std::vector<Bytes> AudioPacketEncoder::encodeAAC(const PcmBuffer& buffer, FdkAacEncoder& encoder) {
  std::vector<Bytes> packets;
  if (buffer.format.sample != PcmFormat::Sample::float32 || buffer.floats.empty()) return packets;
  aacInput_.resize(buffer.frames() * static_cast<std::size_t>(buffer.format.channels));
  std::transform(buffer.floats.begin(),
                 buffer.floats.begin() + static_cast<std::ptrdiff_t>(aacInput_.size()),
                 aacInput_.begin(), toPCM16);
  // An encoder error ends this call with the packets made so far.
  encoder.encode(aacInput_, packets);
  return packets;
}

std::vector<Bytes> AudioPacketEncoder::encodePCM16(const PcmBuffer& buffer) {
  std::vector<Bytes> packets;
  if (buffer.format.sample != PcmFormat::Sample::float32 || buffer.floats.empty()) return packets;
  const std::size_t whole = buffer.frames() * static_cast<std::size_t>(buffer.format.channels);
  for (std::size_t index = 0; index < whole; ++index) {
    pcmPending_.push_back(toPCM16(buffer.floats[index]));
  }
  const std::size_t perPacket =
      static_cast<std::size_t>(info_.channels) * static_cast<std::size_t>(info_.framesPerPacket);
  std::size_t cut = 0;
  // For stereo with 480 frames a packet is 960 samples: 2500 pending samples yield two packets,
  // cut ends at 1920 and 580 samples stay for the next call.
  while (pcmPending_.size() - cut >= perPacket) {
    Bytes packet;
    packet.reserve(perPacket * 2);
    for (std::size_t index = cut; index < cut + perPacket; ++index) {
      appendLittleEndian(packet, pcmPending_[index]);
    }
    packets.push_back(std::move(packet));
    cut += perPacket;
  }
  // Erasing once after the loop moves the remainder a single time, however many packets were cut.
  pcmPending_.erase(pcmPending_.begin(), pcmPending_.begin() + static_cast<std::ptrdiff_t>(cut));
  return packets;
}

}  // namespace orva
