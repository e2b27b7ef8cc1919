// The computer's sound through the whole host: a phone that asks for sound hears what plays on
// the computer, as AAC-ELD it can decode, while the speakers are silent, and the speakers get the
// sound back when the phone leaves. The host server runs with the desktop's sound capture on the
// test's own PulseAudio (tests/environment), which has two null sinks, "speakers" (the default) and
// "headphones".
#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "app/desktop_sound.h"
#include "desktop_host_fixture.h"
#include "environment/child_process.h"
#include "environment/test_sound_desk.h"
#include "media/mac_speaker_mute.h"
#include "platform/audio/host_sink.h"
#include "platform/audio/pulse_client.h"
#include "test_aac_decoder.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using audio::HostSink;

using test::kToneFrequency;
using test::waitUntil;
constexpr auto kPatience = test::kSoundPatience;

class SoundToPhone : public test::DesktopHostTest {
 protected:
  void SetUp() override {
    if (auto skip = desk.arrange("orva sound phone tests", dir.path())) GTEST_SKIP() << *skip;
    // Before the host listens: the player must not inherit the host's sockets.
    tone = desk.playTone();
    test::DesktopHostTest::SetUp();
  }

  void TearDown() override {
    test::DesktopHostTest::TearDown();
    desk.player.reset();
    if (speakers) speakers->quit(5s);
    desk.restore();
  }

  // The desktop's sound as the application wires it.
  HostSession::Environment sessionEnvironment() override {
    auto sound = DesktopSound::captureTarget();
    auto environment =
        DesktopSession::environment(systemClock(), DesktopSound::captureMaker(sound));
    speakers = MacSpeakerMute::make(settings, DesktopSound::soundServer(), mainQueue, sound);
    environment.speakers = speakers;
    return environment;
  }

  static std::vector<AudioFrame> audioFramesOf(const phone::TestPhone& phone) {
    std::vector<AudioFrame> frames;
    for (const auto& message : phone.messages()) {
      if (const auto* frame = std::get_if<AudioFrame>(&message)) frames.push_back(*frame);
    }
    return frames;
  }

  static std::size_t packetsOf(const std::vector<AudioFrame>& frames) {
    std::size_t packets = 0;
    for (const auto& frame : frames) packets += frame.packets.size();
    return packets;
  }

  test::SoundDesk desk;
  MacSpeakerMuteRef speakers;
  std::uint32_t tone = audio::kNoIndex;  // the player's stream
};

TEST_F(SoundToPhone, AToneReachesThePhoneWhileTheSpeakersAreSilentAndComesBackAfterwards) {
  ASSERT_GT(desk.monitorPeak("speakers"), 0.3f) << "the tone should play on the speakers first";

  auto phone = loggedInPhone({.deviceName = "폰", .wantsAudio = true});
  const auto info = phone->waitFor<AudioInfo>(kPatience);
  ASSERT_TRUE(info.has_value()) << "no sound format reached the phone";
  EXPECT_EQ(info->codec, AudioCodec::aacELD);
  EXPECT_EQ(info->sampleRate, 48000u);
  EXPECT_EQ(info->channels, 2);
  EXPECT_EQ(info->framesPerPacket, 480);
  EXPECT_EQ(info->bitrate, 96'000u);

  // Two seconds of the tone, as the phone hears it.
  ASSERT_TRUE(waitUntil([&] { return packetsOf(audioFramesOf(*phone)) >= 200; }))
      << "the tone never reached the phone";
  EXPECT_EQ(desk.defaultSink(), HostSink::kName);
  EXPECT_EQ(desk.sinkOfStream(tone), HostSink::kName);
  EXPECT_EQ(desk.monitorPeak("speakers"), 0.0f) << "the speakers should be silent while streaming";

  phone->close();
  EXPECT_TRUE(waitUntil([&] { return desk.defaultSink() == "speakers"; }))
      << "the default output stayed " << desk.defaultSink();
  EXPECT_TRUE(waitUntil([&] { return desk.sinkOfStream(tone) == "speakers"; }))
      << "the tone stayed on " << desk.sinkOfStream(tone);
  EXPECT_GT(desk.monitorPeak("speakers"), 0.3f) << "the tone should play on the speakers again";

  const auto frames = audioFramesOf(*phone);
  for (std::size_t index = 1; index < frames.size(); ++index) {
    EXPECT_EQ(frames[index].seq, frames[index - 1].seq + frames[index - 1].packets.size())
        << "a frame went missing without back-pressure";
  }
  auto decoder = test::TestAacDecoder::make(*info);
  ASSERT_NE(decoder, nullptr);
  for (const auto& frame : frames) {
    for (const auto& packet : frame.packets) ASSERT_TRUE(decoder->decode(packet));
  }
  const auto& samples = decoder->samples();
  ASSERT_GE(samples.size(), 2u * 48000);
  const std::span<const std::int16_t> lastSecond(samples.end() - 2 * 48000, samples.end());
  EXPECT_NEAR(test::toneFrequency(lastSecond, 2, 48000), kToneFrequency, 10);
  EXPECT_NEAR(test::peakOf(lastSecond), 16384, 3000);
  EXPECT_THAT(phone->failures(), testing::IsEmpty());
}

}  // namespace
}  // namespace orva
