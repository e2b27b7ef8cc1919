// The sound path on a real sound server: the capture, the speaker mute and the host's null sink
// on the PulseAudio that scripts/test starts (PULSE_SERVER), with two null sinks, "speakers" (the
// default) and "headphones". Skipped when no server answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <numbers>
#include <thread>
#include <variant>

#include "child_process.h"
#include "media/audio_capture.h"
#include "media/mac_speaker_mute.h"
#include "phone/host_message_decoder.h"
#include "platform/audio/host_sink.h"
#include "platform/audio/pulse_client.h"
#include "platform/audio/pulse_record_stream.h"
#include "platform/audio/pulse_sound_server.h"
#include "support/temp_dir.h"
#include "test_aac_decoder.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using audio::HostSink;
using audio::PulseClient;

constexpr auto kPatience = 15s;
constexpr double kToneFrequency = 1000;

// Polls an outside process's doing (the sound server's, a child's) until it shows.
template <class Predicate>
bool waitUntil(Predicate done, std::chrono::milliseconds patience = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int index = 0; index < bytes; ++index)
    out.push_back(static_cast<char>(value >> (8 * index)));
}

// A 16-bit stereo 48 kHz WAV file of a sine at half of full scale.
void writeTone(const std::filesystem::path& file, double frequency, double seconds) {
  const auto frames = static_cast<std::uint32_t>(48000 * seconds);
  std::string wav = "RIFF";
  appendLittleEndian(wav, 36 + frames * 4, 4);
  wav += "WAVEfmt ";
  appendLittleEndian(wav, 16, 4);
  appendLittleEndian(wav, 1, 2);  // PCM
  appendLittleEndian(wav, 2, 2);
  appendLittleEndian(wav, 48000, 4);
  appendLittleEndian(wav, 48000 * 4, 4);
  appendLittleEndian(wav, 4, 2);
  appendLittleEndian(wav, 16, 2);
  wav += "data";
  appendLittleEndian(wav, frames * 4, 4);
  for (std::uint32_t frame = 0; frame < frames; ++frame) {
    const double value = 0.5 * std::sin(2 * std::numbers::pi * frequency * frame / 48000.0);
    const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32767));
    appendLittleEndian(wav, sample, 2);
    appendLittleEndian(wav, sample, 2);
  }
  std::ofstream(file, std::ios::binary) << wav;
}

template <class T>
std::optional<T> valueOf(audio::SoundResult<T> result) {
  if (auto* value = std::get_if<T>(&result)) return std::move(*value);
  return std::nullopt;
}

class SoundRoutingTest : public testing::Test {
 protected:
  void SetUp() override {
    client = PulseClient::make("orva sound tests");
    auto current = client->defaultSinkName();
    if (const auto* error = std::get_if<audio::SoundServerError>(&current)) {
      GTEST_SKIP() << "no PulseAudio server reachable: " << error->description;
    }
    for (const char* name : {"speakers", "headphones"}) ensureNullSink(name);
    ASSERT_EQ(HostSink::remove(*client), std::nullopt);
    ASSERT_EQ(client->setDefaultSink("speakers"), std::nullopt);
    writeTone(dir / "tone.wav", kToneFrequency, 30);
  }

  void TearDown() override {
    player.reset();
    helper.reset();
    if (!client) return;
    client->setDefaultSink("speakers");
    HostSink::remove(*client);
    // Sinks this test added go again, so that the server is left as the suite found it.
    for (const auto module : loadedModules) client->unloadModule(module);
  }

  void ensureNullSink(const std::string& name) {
    const auto sinks = valueOf(client->sinks()).value_or(std::vector<audio::SinkInfo>{});
    for (const auto& sink : sinks) {
      if (sink.name == name) return;
    }
    const auto module =
        valueOf(client->loadModule("module-null-sink", "sink_name=" + name + " rate=48000"));
    ASSERT_TRUE(module);
    loadedModules.push_back(*module);
  }

  // Starts paplay with the tone on the default sink; the index of its stream.
  std::uint32_t playTone() {
    player = test::ChildProcess::start({"paplay", (dir / "tone.wav").string()});
    EXPECT_TRUE(player) << "cannot start paplay";
    std::optional<std::uint32_t> index;
    EXPECT_TRUE(waitUntil([&] {
      for (const auto& stream :
           valueOf(client->sinkInputs()).value_or(std::vector<audio::SinkInputInfo>{})) {
        if (stream.client != audio::kNoIndex) index = stream.index;
      }
      return index.has_value();
    })) << "paplay's stream never showed";
    return index.value_or(audio::kNoIndex);
  }

  std::string defaultSink() { return valueOf(client->defaultSinkName()).value_or("?"); }

  std::string sinkOfStream(std::uint32_t index) {
    const auto sinks = valueOf(client->sinks()).value_or(std::vector<audio::SinkInfo>{});
    for (const auto& stream :
         valueOf(client->sinkInputs()).value_or(std::vector<audio::SinkInputInfo>{})) {
      if (stream.index != index) continue;
      for (const auto& sink : sinks) {
        if (sink.index == stream.sink) return sink.name;
      }
    }
    return "?";
  }

  // The loudest sample a sink plays during half a second, full scale being 1; -1 when its
  // monitor could not be recorded.
  float monitorPeak(const std::string& sink) {
    struct Heard {
      std::mutex lock;
      std::condition_variable changed;
      std::size_t frames = 0;
      float peak = 0;
    };
    auto heard = std::make_shared<Heard>();
    audio::CaptureSource::Handlers handlers;
    handlers.onData = [heard](audio::PcmBuffer buffer) {
      std::lock_guard guard(heard->lock);
      heard->frames += buffer.frames();
      for (const float sample : buffer.floats)
        heard->peak = std::max(heard->peak, std::fabs(sample));
      heard->changed.notify_all();
    };
    auto stream = recordMonitor(sink, std::move(handlers));
    if (!stream) return -1;
    std::unique_lock guard(heard->lock);
    const bool enough =
        heard->changed.wait_for(guard, kPatience, [&] { return heard->frames >= 24000; });
    guard.unlock();
    stream->close();
    return enough ? heard->peak : -1;
  }

  std::shared_ptr<audio::PulseRecordStream> recordMonitor(const std::string& sink,
                                                          audio::CaptureSource::Handlers handlers) {
    auto stream =
        audio::PulseRecordStream::open(client, sink + ".monitor", 48000, 2, std::move(handlers));
    if (auto* opened = std::get_if<std::shared_ptr<audio::PulseRecordStream>>(&stream))
      return *opened;
    ADD_FAILURE() << "cannot record " << sink << ".monitor";
    return nullptr;
  }

  std::optional<nlohmann::json> storedRecord() {
    return Settings(dir / "settings.json").value(MacSpeakerMute::kRecordKey);
  }

  std::unique_ptr<test::ChildProcess> startHelper(const std::string& mode) {
    return test::ChildProcess::start(
        {ORVA_SPEAKER_MUTE_HELPER, (dir / "settings.json").string(), mode});
  }

  test::TempDir dir;
  std::shared_ptr<PulseClient> client;
  std::unique_ptr<test::ChildProcess> player;
  std::unique_ptr<test::ChildProcess> helper;
  std::vector<std::uint32_t> loadedModules;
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
  const auto tone = playTone();
  EXPECT_GT(monitorPeak("speakers"), 0.3f) << "the tone should play on the speakers first";

  auto mainQueue = SerialQueue::make("main");
  auto settings = std::make_shared<Settings>(dir / "settings.json");
  auto hostClient = PulseClient::make("orva host under test");
  auto mute = MacSpeakerMute::make(settings, std::make_shared<audio::PulseSoundServer>(hostClient),
                                   mainQueue);
  auto capture = AudioCapture::make(std::make_shared<audio::HostSinkCaptureSource>(hostClient));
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
  EXPECT_EQ(defaultSink(), HostSink::kName);
  EXPECT_EQ(sinkOfStream(tone), HostSink::kName);
  EXPECT_EQ(monitorPeak("speakers"), 0.0f) << "the speakers should be silent while streaming";
  EXPECT_EQ(storedRecord(), nlohmann::json::parse(R"([{"uid": "speakers", "method": "mute"}])"));

  capture->stop();
  mute->streamingStopped(session);
  mute->policy();  // waits until the speakers are back
  EXPECT_EQ(defaultSink(), "speakers");
  EXPECT_EQ(sinkOfStream(tone), "speakers");
  EXPECT_EQ(storedRecord(), std::nullopt);
  EXPECT_GT(monitorPeak("speakers"), 0.3f) << "the tone should play on the speakers again";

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
  const auto tone = playTone();
  helper = startHelper("silence");
  ASSERT_TRUE(helper);
  ASSERT_EQ(helper->readLine(kPatience), "silenced");
  EXPECT_EQ(defaultSink(), HostSink::kName);
  EXPECT_EQ(sinkOfStream(tone), HostSink::kName);

  helper->signal(SIGKILL);
  const auto status = helper->wait(kPatience);
  ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  // Nothing could put the speakers back; the record says what to undo.
  EXPECT_EQ(defaultSink(), HostSink::kName);
  EXPECT_EQ(storedRecord(), nlohmann::json::parse(R"([{"uid": "speakers", "method": "mute"}])"));

  helper = startHelper("restore");
  ASSERT_TRUE(helper);
  EXPECT_EQ(helper->readLine(kPatience), "restored");
  const auto restored = helper->wait(kPatience);
  ASSERT_TRUE(restored && WIFEXITED(*restored) && WEXITSTATUS(*restored) == 0);
  EXPECT_EQ(defaultSink(), "speakers");
  EXPECT_EQ(sinkOfStream(tone), "speakers");
  EXPECT_EQ(storedRecord(), std::nullopt);
}

TEST_F(SoundRoutingTest, ATerminationSignalPutsTheSpeakersBackAndThenEndsTheHost) {
  const auto tone = playTone();
  helper = startHelper("silence");
  ASSERT_TRUE(helper);
  ASSERT_EQ(helper->readLine(kPatience), "silenced");

  const auto signalled = std::chrono::steady_clock::now();
  helper->signal(SIGTERM);
  const auto status = helper->wait(3s);
  const auto took = std::chrono::steady_clock::now() - signalled;
  ASSERT_TRUE(status) << "the host did not end";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM) << "status " << *status;
  EXPECT_LT(took, MacSpeakerMute::kTerminationGrace);
  EXPECT_EQ(defaultSink(), "speakers");
  EXPECT_EQ(sinkOfStream(tone), "speakers");
  EXPECT_EQ(storedRecord(), std::nullopt);
}

TEST_F(SoundRoutingTest, AUserWhoChoosesAnotherOutputWhileStreamingKeepsIt) {
  const auto tone = playTone();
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
  EXPECT_EQ(defaultSink(), HostSink::kName);
  EXPECT_EQ(sinkOfStream(tone), HostSink::kName);

  ASSERT_EQ(client->setDefaultSink("headphones"), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !mute->policy().owned; })) << "the user's choice went unseen";
  EXPECT_EQ(sinkOfStream(tone), "headphones");
  EXPECT_EQ(storedRecord(), std::nullopt);

  mute->streamingStopped(session);
  mute->policy();
  EXPECT_EQ(defaultSink(), "headphones");
  EXPECT_EQ(sinkOfStream(tone), "headphones");
}

}  // namespace
}  // namespace orva
