// The sound path on a real sound server: the capture, the speaker mute and the host's null sink
// on a PulseAudio of each test's own (tests/environment), with two null sinks, "speakers" (the
// default) and "headphones".
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <variant>

#include "environment/child_process.h"
#include "environment/test_sound_desk.h"
#include "media/audio_capture.h"
#include "media/mac_speaker_mute.h"
#include "phone/host_message_decoder.h"
#include "platform/audio/host_sink.h"
#include "platform/audio/host_sink_capture_source.h"
#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_sound_server.h"
#include "support/temp_dir.h"
#include "test_aac_decoder.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using audio::HostSink;
using audio::PulseClient;

using test::kToneFrequency;
using test::valueOf;
using test::waitUntil;
constexpr auto kPatience = test::kSoundPatience;

class SoundRoutingTest : public testing::Test {
 protected:
  void SetUp() override {
    if (auto skip = desk.arrange("orva sound tests", dir.path())) GTEST_SKIP() << *skip;
  }

  void TearDown() override {
    helper.reset();
    desk.restore();
  }

  std::optional<nlohmann::json> storedRecord() {
    return Settings(dir / "settings.json").value(MacSpeakerMute::kRecordKey);
  }

  std::unique_ptr<test::ChildProcess> startHelper(const std::string& mode) {
    return test::ChildProcess::start(
        {ORVA_SPEAKER_MUTE_HELPER, (dir / "settings.json").string(), mode});
  }

  test::TempDir dir;
  test::SoundDesk desk;
  std::unique_ptr<test::ChildProcess> helper;
};

// What the phone receives, taken off the wire as the phone decodes it.
struct PhoneEar {
  std::mutex lock;
  std::optional<AudioInfo> info;
  std::vector<AudioFrame> frames;
  std::size_t packets = 0;

  template <class Message>
  static Message throughTheWire(const Message& message) {
    const auto frame = encoded(HostMessage{message});
    const auto decoded = phone::decodeHostFrame(frame);
    EXPECT_TRUE(decoded.ok()) << decoded.reason();
    return decoded.ok() ? std::get<Message>(decoded.message()) : Message{};
  }
};

TEST_F(SoundRoutingTest, AToneOnTheSpeakersReachesThePhoneInsteadAndComesBackAfterwards) {
  const auto tone = desk.playTone();
  EXPECT_GT(desk.monitorPeak("speakers"), 0.3f) << "the tone should play on the speakers first";

  auto mainQueue = SerialQueue::make("main");
  auto settings = std::make_shared<Settings>(dir / "settings.json");
  auto hostClient = PulseClient::make("orva host under test");
  auto mute = MacSpeakerMute::make(settings, std::make_shared<audio::PulseSoundServer>(hostClient),
                                   mainQueue);
  auto capture = AudioCapture::make(std::make_shared<audio::HostSinkCaptureSource>(
      hostClient, std::make_shared<audio::CaptureTarget>(std::string(HostSink::kName))));
  const auto session = Uuid::random();
  auto ear = std::make_shared<PhoneEar>();
  capture->onInfo = [ear](const AudioInfo& info) {
    std::lock_guard guard(ear->lock);
    ear->info = PhoneEar::throughTheWire(info);
  };
  capture->onFrame = [ear](const AudioFrame& frame, std::int64_t) {
    std::lock_guard guard(ear->lock);
    ear->frames.push_back(PhoneEar::throughTheWire(frame));
    ear->packets += frame.packets.size();
    return true;
  };
  // As the session does: the speakers are taken once sound really arrives.
  capture->onDelivering = [mute, session] { mute->streamingStarted(session); };

  std::promise<std::optional<AudioCapture::StartFailure>> started;
  capture->start(96000, [&](const auto& failure) { started.set_value(failure); });
  auto outcome = started.get_future();
  ASSERT_EQ(outcome.wait_for(kPatience), std::future_status::ready);
  ASSERT_FALSE(outcome.get());

  // Two seconds of the tone, as the phone hears it.
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard guard(ear->lock);
    return ear->packets >= 200;
  })) << "the tone never reached the phone";
  EXPECT_EQ(desk.defaultSink(), HostSink::kName);
  EXPECT_EQ(desk.sinkOfStream(tone), HostSink::kName);
  EXPECT_EQ(desk.monitorPeak("speakers"), 0.0f) << "the speakers should be silent while streaming";
  EXPECT_EQ(storedRecord(), nlohmann::json::parse(R"([{"uid": "speakers", "method": "mute"}])"));

  capture->stop();
  mute->streamingStopped(session);
  mute->policy();  // waits until the speakers are back
  EXPECT_EQ(desk.defaultSink(), "speakers");
  EXPECT_EQ(desk.sinkOfStream(tone), "speakers");
  EXPECT_EQ(storedRecord(), std::nullopt);
  EXPECT_GT(desk.monitorPeak("speakers"), 0.3f) << "the tone should play on the speakers again";

  std::lock_guard guard(ear->lock);
  ASSERT_TRUE(ear->info);
  EXPECT_EQ(ear->info->codec, AudioCodec::aacELD);
  EXPECT_EQ(ear->info->framesPerPacket, 480u);
  auto decoder = test::TestAacDecoder::make(*ear->info);
  ASSERT_NE(decoder, nullptr);
  for (const auto& frame : ear->frames) {
    for (const auto& packet : frame.packets) ASSERT_TRUE(decoder->decode(packet));
  }
  const auto& samples = decoder->samples();
  ASSERT_GE(samples.size(), 2u * 48000);
  const std::span<const std::int16_t> lastSecond(samples.end() - 2 * 48000, samples.end());
  EXPECT_NEAR(test::toneFrequency(lastSecond, 2, 48000), kToneFrequency, 10);
  EXPECT_NEAR(test::peakOf(lastSecond), 16384, 3000);
}

TEST_F(SoundRoutingTest, ANewStartPutsBackWhatAKilledHostLeftSilenced) {
  const auto tone = desk.playTone();
  helper = startHelper("silence");
  ASSERT_TRUE(helper);
  ASSERT_EQ(helper->readLine(kPatience), "silenced");
  EXPECT_EQ(desk.defaultSink(), HostSink::kName);
  EXPECT_EQ(desk.sinkOfStream(tone), HostSink::kName);

  helper->signal(SIGKILL);
  const auto status = helper->wait(kPatience);
  ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  // Nothing could put the speakers back; the record says what to undo.
  EXPECT_EQ(desk.defaultSink(), HostSink::kName);
  EXPECT_EQ(storedRecord(), nlohmann::json::parse(R"([{"uid": "speakers", "method": "mute"}])"));

  helper = startHelper("restore");
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->readLine(kPatience), "restored");
  const auto restored = helper->wait(kPatience);
  ASSERT_TRUE(restored && WIFEXITED(*restored) && WEXITSTATUS(*restored) == 0);
  EXPECT_EQ(desk.defaultSink(), "speakers");
  EXPECT_EQ(desk.sinkOfStream(tone), "speakers");
  EXPECT_EQ(storedRecord(), std::nullopt);
}

TEST_F(SoundRoutingTest, ATerminationSignalPutsTheSpeakersBackAndThenEndsTheHost) {
  const auto tone = desk.playTone();
  helper = startHelper("silence");
  ASSERT_TRUE(helper);
  ASSERT_EQ(helper->readLine(kPatience), "silenced");

  const auto signalled = std::chrono::steady_clock::now();
  helper->signal(SIGTERM);
  const auto status = helper->wait(3s);
  const auto took = std::chrono::steady_clock::now() - signalled;
  ASSERT_TRUE(status) << "the host did not end";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
  EXPECT_LT(took, 2s) << "the helper gives the speakers two seconds, as the host does";
  EXPECT_EQ(desk.defaultSink(), "speakers");
  EXPECT_EQ(desk.sinkOfStream(tone), "speakers");
  EXPECT_EQ(storedRecord(), std::nullopt);
}

TEST_F(SoundRoutingTest, AUserWhoChoosesAnotherOutputWhileStreamingKeepsIt) {
  const auto tone = desk.playTone();
  auto mainQueue = SerialQueue::make("main");
  auto mute = MacSpeakerMute::make(
      std::make_shared<Settings>(dir / "settings.json"),
      std::make_shared<audio::PulseSoundServer>(PulseClient::make("orva host under test")),
      mainQueue);
  auto silenced = std::make_shared<std::promise<void>>();
  mainQueue->sync([&] {
    mute->onChange = [silenced](bool on) {
      if (on) silenced->set_value();
    };
  });
  const auto session = Uuid::random();
  mute->streamingStarted(session);
  ASSERT_EQ(silenced->get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(desk.defaultSink(), HostSink::kName);
  EXPECT_EQ(desk.sinkOfStream(tone), HostSink::kName);

  ASSERT_EQ(desk.client->setDefaultSink("headphones"), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !mute->policy().owned; })) << "the user's choice went unseen";
  EXPECT_EQ(desk.sinkOfStream(tone), "headphones");
  EXPECT_EQ(storedRecord(), std::nullopt);

  mute->streamingStopped(session);
  mute->policy();
  EXPECT_EQ(desk.defaultSink(), "headphones");
  EXPECT_EQ(desk.sinkOfStream(tone), "headphones");
}

}  // namespace
}  // namespace orva
