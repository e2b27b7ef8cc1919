#include "platform/audio/fdk_aac_encoder.h"

#include <fdk-aac/aacenc_lib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace orva::audio {

struct FdkAacEncoder::Handle {
  HANDLE_AACENCODER encoder = nullptr;
  ~Handle() {
    if (encoder != nullptr) aacEncClose(&encoder);
  }
};

namespace {

// The rates AAC encoders commonly offer; a converter lists rates like these as its applicable ones.
constexpr std::array<int, 20> kUsualBitrates{16000,  20000,  24000,  28000,  32000,  40000,  48000,
                                             56000,  64000,  80000,  96000,  112000, 128000, 144000,
                                             160000, 192000, 224000, 256000, 288000, 320000};

std::optional<CHANNEL_MODE> channelMode(int channels) {
  switch (channels) {
    case 1: return MODE_1;
    case 2: return MODE_2;
    case 3: return MODE_1_2;
    case 4: return MODE_1_2_1;
    case 5: return MODE_1_2_2;
    case 6: return MODE_1_2_2_1;
    case 7: return MODE_6_1;
    case 8: return MODE_7_1_BACK;
    default: return std::nullopt;
  }
}

bool setParameters(HANDLE_AACENCODER encoder, const AacEncoderSetup& setup, CHANNEL_MODE mode) {
  const bool eld = setup.profile == AacEncoderSetup::Profile::enhancedLowDelay;
  const std::array<std::pair<AACENC_PARAM, UINT>, 8> parameters{{
      {AACENC_AOT, eld ? 39u : 2u},
      {AACENC_SAMPLERATE, static_cast<UINT>(setup.sampleRate)},
      {AACENC_CHANNELMODE, static_cast<UINT>(mode)},
      {AACENC_CHANNELORDER, 1},  // WAV order: the interleaved order the capture delivers
      {AACENC_GRANULE_LENGTH, static_cast<UINT>(setup.framesPerPacket)},
      {AACENC_TRANSMUX, TT_MP4_RAW},
      {AACENC_BITRATEMODE, 0},  // constant: the bit rate the phone was told
      {AACENC_AFTERBURNER, 1},
  }};
  for (const auto& [parameter, value] : parameters) {
    if (aacEncoder_SetParam(encoder, parameter, value) != AACENC_OK) return false;
  }
  // ELD without its spectral band replication: SBR would add delay the phone does not want.
  if (eld && aacEncoder_SetParam(encoder, AACENC_SBR_MODE, 0) != AACENC_OK) return false;
  if (setup.bitrate > 0 &&
      aacEncoder_SetParam(encoder, AACENC_BITRATE, static_cast<UINT>(setup.bitrate)) != AACENC_OK) {
    return false;
  }
  // A call without buffers applies the parameters.
  return aacEncEncode(encoder, nullptr, nullptr, nullptr, nullptr) == AACENC_OK;
}

std::optional<int> clampedRate(const AacEncoderSetup& setup, int wanted) {
  auto probe = setup;
  probe.bitrate = wanted;
  const auto encoder = FdkAacEncoder::open(probe);
  if (!encoder) return std::nullopt;
  return encoder->bitrate();
}

}  // namespace

std::unique_ptr<FdkAacEncoder> FdkAacEncoder::open(const AacEncoderSetup& setup) {
  const auto mode = channelMode(setup.channels);
  if (!mode || setup.sampleRate <= 0 || setup.framesPerPacket <= 0) return nullptr;
  auto handle = std::make_unique<Handle>();
  if (aacEncOpen(&handle->encoder, 0, static_cast<UINT>(setup.channels)) != AACENC_OK) {
    return nullptr;
  }
  if (!setParameters(handle->encoder, setup, *mode)) return nullptr;
  AACENC_InfoStruct info{};
  if (aacEncInfo(handle->encoder, &info) != AACENC_OK) return nullptr;

  std::unique_ptr<FdkAacEncoder> encoder(new FdkAacEncoder(std::move(handle)));
  encoder->framesPerPacket_ = static_cast<int>(info.frameLength);
  encoder->bitrate_ =
      static_cast<int>(aacEncoder_GetParam(encoder->handle_->encoder, AACENC_BITRATE));
  encoder->maxPacketBytes_ = std::max<std::size_t>(info.maxOutBufBytes, 1);
  encoder->audioSpecificConfig_.assign(info.confBuf, info.confBuf + info.confSize);
  encoder->output_.resize(encoder->maxPacketBytes_);
  return encoder;
}

std::vector<int> FdkAacEncoder::applicableBitrates(const AacEncoderSetup& setup) {
  // The encoder clamps a rate into its range for the setup, so the lowest and highest rates it
  // gives back bound every rate it keeps.
  const auto lowest = clampedRate(setup, 1);
  const auto highest = clampedRate(setup, std::numeric_limits<int>::max());
  std::vector<int> rates;
  if (!lowest || !highest) return rates;
  for (const int rate : kUsualBitrates) {
    if (rate >= *lowest && rate <= *highest) rates.push_back(rate);
  }
  return rates;
}

FdkAacEncoder::FdkAacEncoder(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

FdkAacEncoder::~FdkAacEncoder() = default;

bool FdkAacEncoder::encode(std::span<const std::int16_t> samples, std::vector<Bytes>& packets) {
  static_assert(sizeof(INT_PCM) == sizeof(std::int16_t));
  auto* input = const_cast<std::int16_t*>(samples.data());
  auto* output = output_.data();
  std::size_t offset = 0;
  while (true) {
    void* inputPointer = input + offset;
    INT inputIdentifier = IN_AUDIO_DATA;
    INT inputSize = static_cast<INT>((samples.size() - offset) * sizeof(std::int16_t));
    INT inputElementSize = sizeof(std::int16_t);
    AACENC_BufDesc inputBuffer{1, &inputPointer, &inputIdentifier, &inputSize, &inputElementSize};

    void* outputPointer = output;
    INT outputIdentifier = OUT_BITSTREAM_DATA;
    INT outputSize = static_cast<INT>(output_.size());
    INT outputElementSize = 1;
    AACENC_BufDesc outputBuffer{1, &outputPointer, &outputIdentifier, &outputSize,
                                &outputElementSize};

    AACENC_InArgs inArgs{};
    inArgs.numInSamples = static_cast<INT>(samples.size() - offset);
    AACENC_OutArgs outArgs{};
    if (aacEncEncode(handle_->encoder, &inputBuffer, &outputBuffer, &inArgs, &outArgs) !=
        AACENC_OK) {
      return false;
    }
    if (outArgs.numOutBytes > 0) {
      packets.emplace_back(output, output + outArgs.numOutBytes);
    }
    offset += static_cast<std::size_t>(outArgs.numInSamples);
    // Each call makes at most one packet: go round until the encoder neither takes samples nor
    // gives a packet, so that what it still holds comes out too.
    if (outArgs.numInSamples == 0 && outArgs.numOutBytes == 0) return true;
  }
}

void FdkAacEncoder::reset() {
  aacEncoder_SetParam(handle_->encoder, AACENC_CONTROL_STATE, AACENC_INIT_ALL);
}

}  // namespace orva::audio
