/*
 * Checks the encoder that cuts PCM sound into AAC or 16-bit PCM packets, together with the cookie
 * that describes an AAC stream. A buffer first goes through adapted(), which brings it to the
 * encoder's input format, and then through encode(), which returns the packets that are complete
 * and keeps the remainder for the next call. Because of that remainder, and the place the adapter
 * keeps between buffers, the order of calls matters and tests that need a clean start make a new
 * encoder or call reset(). AAC output is checked by decoding it back to a tone, PCM output by its
 * bytes.
 */
#include "media/audio_packet_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "media/aac_magic_cookie.h"
#include "support/hex.h"
#include "test_aac_decoder.h"

namespace orva {
namespace {

using audio::PcmBuffer;
using audio::PcmFormat;
using test::fromHex;

const PcmFormat kStereo48k{48000, 2, PcmFormat::Sample::float32};

// `frames` of a sine at `frequency` on every channel, starting at frame `offset`.
PcmBuffer sine(const PcmFormat& format, std::size_t frames, double frequency,
               std::size_t offset = 0, float amplitude = 0.5f) {
  PcmBuffer buffer;
  buffer.format = format;
  // Counts from `offset` and not from 0, so consecutive calls give one unbroken wave: a call at
  // offset 480 goes on where the first 480 frames ended.
  for (std::size_t frame = offset; frame < offset + frames; ++frame) {
    const double phase =
        2 * std::numbers::pi * frequency * static_cast<double>(frame) / format.sampleRate;
    const auto value = static_cast<float>(amplitude * std::sin(phase));
    for (int channel = 0; channel < format.channels; ++channel) {
      if (format.sample == PcmFormat::Sample::float32) {
        buffer.floats.push_back(value);
      } else {
        // The cast cuts towards zero: a peak of 0.5 × 32767 = 16383.5 becomes 16383.
        buffer.shorts.push_back(static_cast<std::int16_t>(value * 32767));
      }
    }
  }
  return buffer;
}

PcmBuffer constant(std::size_t frames, float value, const PcmFormat& format = kStereo48k) {
  PcmBuffer buffer;
  buffer.format = format;
  // Fills the floats alone, so `format` has to be a float32 one.
  buffer.floats.assign(frames * static_cast<std::size_t>(format.channels), value);
  return buffer;
}

std::vector<Bytes> encodeAll(AudioPacketEncoder& encoder, const PcmBuffer& buffer) {
  const auto* adapted = encoder.adapted(buffer);
  // A buffer that cannot be adapted gives no packets, just like one that is too short to complete
  // a packet. A test expecting 0 cannot tell the two apart.
  if (adapted == nullptr) return {};
  return encoder.encode(*adapted);
}

// `snapped` is nullopt when there is no rate to choose from.
struct SnapCase {
  std::string name;
  std::vector<int> applicable;
  int wanted;
  std::optional<int> snapped;
};

TEST(AudioPacketEncoderBitrate, SnapsToTheLargestApplicableRateNotAboveTheWantedOne) {
  const std::vector<SnapCase> cases = {
      {"below every rate: the smallest", {32000, 64000, 96000}, 16000, 32000},
      {"between two: the lower", {32000, 64000, 96000}, 95999, 64000},
      {"exactly one of them", {32000, 64000, 96000}, 64000, 64000},
      {"above every rate: the largest", {32000, 64000, 96000}, 500000, 96000},
      {"the list need not be sorted", {96000, 32000, 64000}, 70000, 64000},
      {"a single rate", {48000}, 1, 48000},
      {"no rates: the encoder keeps its own", {}, 64000, std::nullopt},
  };
  // 95,999 falls to 64,000 although 96,000 is nearer, as the wanted rate is a ceiling. The
  // exception is a wish below the whole list: 16,000 gives 32,000, the smallest there is.
  for (const auto& testCase : cases) {
    EXPECT_EQ(AudioPacketEncoder::snappedBitrate(testCase.applicable, testCase.wanted),
              testCase.snapped)
        << testCase.name;
  }
}

struct RefusedCase {
  std::string name;
  double sampleRate;
  int channels;
  AudioCodec codec;
};

TEST(AudioPacketEncoderMake, RefusesParametersOutOfRangeAndCodecsItDoesNotMake) {
  // The first rows lie just outside the limits of 8,000 to 192,000 Hz and 1 to 8 channels. NaN
  // needs a row of its own because it compares false with both limits, so a check for "too low or
  // too high" would let it pass. 9,000 Hz is within the limits and is refused for AAC in
  // particular.
  const std::vector<RefusedCase> cases = {
      {"7,999 Hz", 7999, 2, AudioCodec::aacELD},
      {"192,001 Hz", 192001, 2, AudioCodec::pcm16},
      {"a rate that is not a number", std::numeric_limits<double>::quiet_NaN(), 2,
       AudioCodec::pcm16},
      {"0 channels", 48000, 0, AudioCodec::pcm16},
      {"9 channels", 48000, 9, AudioCodec::pcm16},
      {"no codec", 48000, 2, AudioCodec::none},
      {"opus", 48000, 2, AudioCodec::opus},
      {"a rate the AAC encoder has no table for", 9000, 2, AudioCodec::aacELD},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(
        AudioPacketEncoder::make(testCase.sampleRate, testCase.channels, 96000, testCase.codec),
        nullptr)
        << testCase.name;
  }
  // The limits themselves are accepted, at both ends.
  EXPECT_NE(AudioPacketEncoder::make(8000, 1, 96000, AudioCodec::pcm16), nullptr);
  EXPECT_NE(AudioPacketEncoder::make(192000, 8, 96000, AudioCodec::pcm16), nullptr);
}

TEST(AacMagicCookie, WrapsTheConfigurationInAnElementaryStreamDescriptor) {
  // The two numbers appear big-endian: 1536 as 00 06 00, and 96,000 as 00 01 77 00, written twice.
  // The inner length covers 13 fixed bytes and the 6 of the configuration element, 19 or 13 in
  // hex. The outer one is 3 + 21 + 3 = 27, or 1B.
  EXPECT_EQ(aacMagicCookie(fromHex("F8 E6 50 00"), 96000, 1536),
            fromHex("03 1B | 00 00 00 |"
                    " 04 13 | 40 15 | 00 06 00 | 00 01 77 00 | 00 01 77 00 | 05 04 F8 E6 50 00 |"
                    " 06 01 02"));
}

TEST(AacMagicCookie, WritesSizesAbove127InSevenBitGroups) {
  const Bytes config(200, 0xAB);
  const Bytes cookie = aacMagicCookie(config, 64000, 100);
  // 200 bytes of configuration: 05 81 48 (128 + 72); its DecoderConfigDescriptor holds 216
  // (81 58) and the ES_Descriptor 225 (81 61).
  ASSERT_EQ(cookie.size(), 228u);
  EXPECT_EQ(Bytes(cookie.begin(), cookie.begin() + 9), fromHex("03 81 61 | 00 00 00 | 04 81 58"));
  // The configuration element starts at byte 22: 3 bytes of outer header, 3 fixed bytes, 3 of
  // inner header and 13 fixed bytes come before it.
  EXPECT_EQ(Bytes(cookie.begin() + 22, cookie.begin() + 25), fromHex("05 81 48"));
  EXPECT_EQ(test::audioSpecificConfigOf(cookie), config);
}

// `wanted` is the rate asked for; `bitrate` is the one the info has to state after snapping.
struct AacCase {
  std::string name;
  AudioCodec codec;
  int wanted;
  std::uint16_t framesPerPacket;
  std::uint32_t bitrate;
};

TEST(AudioPacketEncoderAac, DescribesItsPacketsWithTheRateTheEncoderReallyUses) {
  const std::vector<AacCase> cases = {
      {"ELD at the session's high rate", AudioCodec::aacELD, 96000, 480, 96000},
      {"ELD at the session's low rate", AudioCodec::aacELD, 64000, 480, 64000},
      {"ELD between two rates takes the lower", AudioCodec::aacELD, 70000, 480, 64000},
      {"ELD below every rate takes the smallest", AudioCodec::aacELD, 1000, 480, 32000},
      {"LC", AudioCodec::aacLC, 128000, 1024, 128000},
  };
  for (const auto& testCase : cases) {
    const auto encoder = AudioPacketEncoder::make(48000, 2, testCase.wanted, testCase.codec);
    ASSERT_NE(encoder, nullptr) << testCase.name;
    const auto& info = encoder->info();
    EXPECT_EQ(info.codec, testCase.codec) << testCase.name;
    EXPECT_EQ(info.sampleRate, 48000u) << testCase.name;
    EXPECT_EQ(info.channels, 2u) << testCase.name;
    EXPECT_EQ(info.framesPerPacket, testCase.framesPerPacket) << testCase.name;
    EXPECT_EQ(info.bitrate, testCase.bitrate) << testCase.name;
    EXPECT_NE(test::audioSpecificConfigOf(info.magicCookie), std::nullopt) << testCase.name;
    // Whatever the codec and rate, the encoder takes 48 kHz stereo as float32, which is the format
    // a buffer must have to pass through unconverted.
    EXPECT_EQ(encoder->inputFormat(), kStereo48k) << testCase.name;
  }
}

TEST(AudioPacketEncoderAac, CarriesTheEldConfigurationForFrames480InItsCookie) {
  const auto encoder = AudioPacketEncoder::make(48000, 2, 96000, AudioCodec::aacELD);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(test::audioSpecificConfigOf(encoder->info().magicCookie), fromHex("F8 E6 50 00"));
}

TEST(AudioPacketEncoderAac, RatesThatSnapAlikeGiveEqualFormats) {
  const auto first = AudioPacketEncoder::make(48000, 2, 64000, AudioCodec::aacELD);
  const auto second = AudioPacketEncoder::make(48000, 2, 79999, AudioCodec::aacELD);
  const auto third = AudioPacketEncoder::make(48000, 2, 96000, AudioCodec::aacELD);
  ASSERT_TRUE(first && second && third);
  // Comparing the two infos is enough to see that a new wish changes nothing: 64,000 and 79,999
  // both end at 64,000.
  EXPECT_EQ(first->info(), second->info());
  EXPECT_NE(first->info(), third->info());
}

TEST(AudioPacketEncoderAac, PacketsDecodeBackToTheTone) {
  auto encoder = AudioPacketEncoder::make(48000, 2, 96000, AudioCodec::aacELD);
  ASSERT_NE(encoder, nullptr);
  // Set up from the encoder's info alone, so a wrong cookie would show here too.
  auto decoder = test::TestAacDecoder::make(encoder->info());
  ASSERT_NE(decoder, nullptr);
  std::size_t packets = 0;
  for (std::size_t offset = 0; offset < 48000; offset += 480) {
    // The offset keeps the phase running across the 100 buffers. Starting each one at 0 would join
    // them by accident only, because 10 ms holds exactly ten periods at 1000 Hz.
    for (const auto& packet : encodeAll(*encoder, sine(kStereo48k, 480, 1000, offset))) {
      ++packets;
      ASSERT_TRUE(decoder->decode(packet));
    }
  }
  EXPECT_EQ(packets, 100u);
  EXPECT_EQ(decoder->channels(), 2);
  EXPECT_EQ(decoder->frameSize(), 480);
  // Past the decoder's start-up, the tone comes back at its frequency and about its level.
  const auto& samples = decoder->samples();
  // Skips the first 4800 frames, 0.1 s, times two because the samples are interleaved. The
  // expected peak is 0.5 × 32768 = 16384, with about a tenth allowed for the lossy coding.
  const std::span<const std::int16_t> settled(samples.begin() + 4800 * 2, samples.end());
  EXPECT_NEAR(test::toneFrequency(settled, 2, 48000), 1000, 5);
  EXPECT_NEAR(test::peakOf(settled), 16384, 1600);
}

TEST(AudioPacketEncoderAac, APacketMayTakeSeveralBuffersAndABufferSeveralPackets) {
  auto encoder = AudioPacketEncoder::make(48000, 2, 96000, AudioCodec::aacELD);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(encodeAll(*encoder, sine(kStereo48k, 240, 440)).size(), 0u);
  EXPECT_EQ(encodeAll(*encoder, sine(kStereo48k, 240, 440, 240)).size(), 1u);
  // The two halves before it made one packet and left nothing over. 1000 frames then give two
  // packets and leave 40 waiting.
  EXPECT_EQ(encodeAll(*encoder, sine(kStereo48k, 1000, 440, 480)).size(), 2u);
}

TEST(AudioPacketEncoderAac, ResetForgetsTheSoundWaitingInside) {
  auto encoder = AudioPacketEncoder::make(48000, 2, 96000, AudioCodec::aacELD);
  ASSERT_NE(encoder, nullptr);
  // The first 240 frames complete nothing. After the reset the calls give 1 and 0 packets, as the
  // last 240 frames are left waiting.
  std::size_t packets = encodeAll(*encoder, sine(kStereo48k, 240, 440)).size();
  encoder->reset();
  packets += encodeAll(*encoder, sine(kStereo48k, 480, 440)).size();
  packets += encodeAll(*encoder, sine(kStereo48k, 240, 440)).size();
  // Without the reset, 240 + 480 + 240 frames would make two packets.
  EXPECT_EQ(packets, 1u);
}

TEST(AudioPacketEncoderPcm, CutsInterleavedLittleEndianPacketsAndKeepsTheRest) {
  auto encoder = AudioPacketEncoder::make(48000, 2, 96000, AudioCodec::pcm16);
  ASSERT_NE(encoder, nullptr);
  // The wanted 96,000 has no effect on PCM: the rate is 48,000 × 2 channels × 16 bits = 1,536,000.
  // The cookie is empty.
  const AudioInfo expected{AudioCodec::pcm16, 48000, 2, 480, 1'536'000, {}};
  EXPECT_EQ(encoder->info(), expected);

  const auto packets = encodeAll(*encoder, constant(1000, 0.25f));
  ASSERT_EQ(packets.size(), 2u);
  // 480 frames × 2 channels × 2 bytes.
  EXPECT_EQ(packets[0].size(), 1920u);
  EXPECT_EQ(packets[1].size(), 1920u);
  // 0.25 × 32768 = 8192, which is 2000 in hex; with the low byte first it reads 00 20, once for
  // each channel.
  EXPECT_THAT(Bytes(packets[0].begin(), packets[0].begin() + 4),
              testing::ElementsAre(0x00, 0x20, 0x00, 0x20));
  // 40 frames (80 samples) wait: 440 more make exactly one packet.
  EXPECT_EQ(encodeAll(*encoder, constant(439, 0.25f)).size(), 0u);
  EXPECT_EQ(encodeAll(*encoder, constant(1, 0.25f)).size(), 1u);
}

TEST(AudioPacketEncoderPcm, ResetDropsTheSamplesWaiting) {
  auto encoder = AudioPacketEncoder::make(48000, 2, 96000, AudioCodec::pcm16);
  ASSERT_NE(encoder, nullptr);
  EXPECT_EQ(encodeAll(*encoder, constant(1000, 0.25f)).size(), 2u);
  encoder->reset();
  // The first call left 40 frames over, and 40 + 440 would make a full packet of 480. None comes,
  // so the 40 are gone.
  EXPECT_EQ(encodeAll(*encoder, constant(440, 0.25f)).size(), 0u);
}

struct SampleCase {
  std::string name;
  float sample;
  std::int16_t value;
};

TEST(AudioPacketEncoderPcm, ScalesRoundsAndClipsEachSample) {
  const std::vector<SampleCase> cases = {
      {"+1.0 is the largest value", 1.0f, 32767},
      {"-1.0 is the smallest value", -1.0f, -32768},
      {"beyond full scale is clipped", 3.0f, 32767},
      {"below full scale is clipped", -3.0f, -32768},
      {"a half rounds away from zero", 0.5f / 32768, 1},
      {"a negative half rounds away from zero", -0.5f / 32768, -1},
      {"just below a half rounds down", 0.49f / 32768, 0},
      {"a quarter", 0.25f, 8192},
      {"not a number is silence", std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const auto& testCase : cases) {
    // A new encoder for each row, so that 480 mono frames make exactly one packet with nothing
    // left from the row before. The bit rate of 0 is accepted because PCM does not use it.
    auto encoder = AudioPacketEncoder::make(48000, 1, 0, AudioCodec::pcm16);
    ASSERT_NE(encoder, nullptr);
    const PcmFormat mono{48000, 1, PcmFormat::Sample::float32};
    const auto packets = encodeAll(*encoder, constant(480, testCase.sample, mono));
    ASSERT_EQ(packets.size(), 1u) << testCase.name;
    // Puts the two bytes together, low one first. The cast to 16 bits restores the sign: FF FF is
    // 65,535 before it and -1 after it.
    const auto value = static_cast<std::int16_t>(packets[0][0] | (packets[0][1] << 8));
    EXPECT_EQ(value, testCase.value) << testCase.name;
  }
}

struct PcmLayoutCase {
  int channels;
  std::uint16_t framesPerPacket;
  std::uint32_t bitrate;
};

TEST(AudioPacketEncoderPcm, KeepsPacketsWithinFourKilobytes) {
  // A packet holds 480 frames unless that exceeds 4096 bytes. Four channels take 8 bytes a frame,
  // 3840 in all, and fit. Six take 12, so 4096 / 12 rounds down to 341, and eight take 16, which
  // gives 256.
  const std::vector<PcmLayoutCase> cases = {{1, 480, 768'000},
                                            {2, 480, 1'536'000},
                                            {4, 480, 3'072'000},
                                            {6, 341, 4'608'000},
                                            {8, 256, 6'144'000}};
  for (const auto& testCase : cases) {
    const auto encoder = AudioPacketEncoder::make(48000, testCase.channels, 0, AudioCodec::pcm16);
    ASSERT_NE(encoder, nullptr) << testCase.channels;
    EXPECT_EQ(encoder->info().framesPerPacket, testCase.framesPerPacket) << testCase.channels;
    EXPECT_EQ(encoder->info().bitrate, testCase.bitrate) << testCase.channels;
  }
}

TEST(AudioPacketEncoderAdapt, PassesABufferInItsOwnFormatThrough) {
  auto encoder = AudioPacketEncoder::make(48000, 2, 96000, AudioCodec::aacELD);
  ASSERT_NE(encoder, nullptr);
  const auto buffer = sine(kStereo48k, 480, 440);
  // Compares addresses and not contents: the caller's own buffer comes back without a copy, so the
  // result lasts only as long as that buffer.
  EXPECT_EQ(encoder->adapted(buffer), &buffer);
}

TEST(AudioPacketEncoderAdapt, ConvertsOtherFormatsAcrossBufferBoundaries) {
  const PcmFormat mono24k{24000, 1, PcmFormat::Sample::int16};
  const auto whole = sine(mono24k, 960, 300);
  auto encoder = AudioPacketEncoder::make(48000, 2, 0, AudioCodec::pcm16);
  ASSERT_NE(encoder, nullptr);
  const auto* converted = encoder->adapted(whole);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted->format, kStereo48k);
  // Copied because adapted() hands out a pointer the caller does not own; the copy is compared
  // with the split run further down.
  const std::vector<float> inOneGo = converted->floats;
  // Doubling the rate turns 960 frames into 1920; the margin of 2 is for frames the conversion may
  // hold back or add at the ends.
  EXPECT_NEAR(static_cast<double>(converted->frames()), 1920, 2);

  // The same sound in two halves through a fresh encoder: the adapter carries its place.
  auto split = AudioPacketEncoder::make(48000, 2, 0, AudioCodec::pcm16);
  ASSERT_NE(split, nullptr);
  std::vector<float> inTwo;
  for (std::size_t half = 0; half < 2; ++half) {
    PcmBuffer part;
    part.format = mono24k;
    // Mono has one sample a frame, so the halves are samples 0 to 479 and 480 to 959.
    part.shorts.assign(whole.shorts.begin() + static_cast<std::ptrdiff_t>(half * 480),
                       whole.shorts.begin() + static_cast<std::ptrdiff_t>(half * 480 + 480));
    const auto* adapted = split->adapted(part);
    ASSERT_NE(adapted, nullptr);
    inTwo.insert(inTwo.end(), adapted->floats.begin(), adapted->floats.end());
  }
  ASSERT_EQ(inTwo.size(), inOneGo.size());
  for (std::size_t index = 0; index < inTwo.size(); ++index) {
    // Nearly exact equality, also across the seam. An adapter that started afresh with each buffer
    // would differ there or give another number of samples.
    ASSERT_NEAR(inTwo[index], inOneGo[index], 1e-6) << index;
  }
  // Mono goes to both channels.
  EXPECT_EQ(inOneGo[200], inOneGo[201]);
}

}  // namespace
}  // namespace orva
