// The phone's capture on a real sound server (a PulseAudio of each test's own, tests/environment)
// when the user picks another output while a phone listens: the capture follows the sound to
// every output the user picks, and nothing of the host stays on any sink once the streaming ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "app/desktop_sound.h"
#include "environment/child_process.h"
#include "environment/test_sound_desk.h"
#include "media/audio_capture.h"
#include "media/mac_speaker_mute.h"
#include "platform/audio/host_sink.h"
#include "platform/audio/host_sink_capture_source.h"
#include "platform/audio/pulse_client.h"
#include "support/temp_dir.h"
#include "test_aac_decoder.h"

namespace orva {
namespace {

using audio::HostSink;
using test::kToneFrequency;
using test::valueOf;
using test::waitUntil;
using testing::IsEmpty;
constexpr auto kPatience = test::kSoundPatience;

// What the host calls itself on the sound server (DesktopSound).
constexpr const char* kHostClient = "ORVA";
// Packets of 480 frames at 48 kHz: 100 a second.
constexpr std::size_t kPacketsPerSecond = 100;

// What pactl lists, as JSON; null when it could not be read.
nlohmann::json pactlList(const std::string& what) {
  // pactl ends its JSON without a line break.
  auto pactl = test::ChildProcess::start({"sh", "-c", "pactl -f json list " + what + " && echo"});
  if (!pactl) return nullptr;
  const auto text = pactl->readLine(kPatience);
  pactl->wait(kPatience);
  if (!text) return nullptr;
  return nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
}

// One record stream of the host's, and the source it records.
struct Recorder {
  int index = -1;
  std::string source;

  friend bool operator==(const Recorder&, const Recorder&) = default;
  [[maybe_unused]] friend void PrintTo(const Recorder& recorder, std::ostream* out) {
    *out << "#" << recorder.index << " on " << recorder.source;
  }
};

// The host's record streams; one on "?" when they could not be told.
std::vector<Recorder> hostRecorders() {
  const auto sources = pactlList("short sources");
  const auto recorders = pactlList("source-outputs");
  if (!sources.is_array() || !recorders.is_array()) return {{-1, "?"}};
  std::vector<Recorder> found;
  for (const auto& recorder : recorders) {
    const auto properties = recorder.value("properties", nlohmann::json::object());
    if (properties.value("application.name", "") != kHostClient) continue;
    Recorder entry{recorder.value("index", -1), "?"};
    for (const auto& source : sources) {
      if (source.value("index", -1) == recorder.value("source", -2)) {
        entry.source = source.value("name", "?");
      }
    }
    found.push_back(entry);
  }
  return found;
}

// What the phone receives, in order.
struct PhoneEar {
  std::mutex lock;
  std::optional<AudioInfo> info;
  std::vector<Bytes> packets;

  std::size_t heard() {
    std::lock_guard guard(lock);
    return packets.size();
  }
};

class CaptureFollowsOutputTest : public testing::Test {
 protected:
  void SetUp() override {
    if (auto skip = desk.arrange("orva capture follow tests", dir.path())) GTEST_SKIP() << *skip;
  }

  void TearDown() override {
    capture.reset();
    if (mute) mute->quit(kPatience);
    mute.reset();
    desk.restore();
  }

  // The host's sound as the application wires it, the speakers taken once sound arrives (as a
  // session does).
  void startStreaming() {
    mute = MacSpeakerMute::make(std::make_shared<Settings>(dir / "settings.json"),
                                DesktopSound::soundServer(), mainQueue, sound);
    capture = DesktopSound::captureMaker(sound)();
    capture->onInfo = [ear = ear](const AudioInfo& info) {
      std::lock_guard guard(ear->lock);
      ear->info = info;
    };
    capture->onFrame = [ear = ear](const AudioFrame& frame, std::int64_t) {
      std::lock_guard guard(ear->lock);
      ear->packets.insert(ear->packets.end(), frame.packets.begin(), frame.packets.end());
      return true;
    };
    capture->onDelivering = [mute = mute, session = session] { mute->streamingStarted(session); };
    std::promise<std::optional<AudioCapture::StartFailure>> started;
    capture->start(96000, [&](const auto& failure) { started.set_value(failure); });
    auto outcome = started.get_future();
    ASSERT_EQ(outcome.wait_for(kPatience), std::future_status::ready);
    ASSERT_FALSE(outcome.get());
  }

  // Waits for `seconds` more of sound at the phone; where the phone's sound stood before them.
  std::size_t hearFor(std::size_t seconds) {
    const auto from = ear->heard();
    EXPECT_TRUE(waitUntil([&] { return ear->heard() >= from + seconds * kPacketsPerSecond; }))
        << "the phone heard " << (ear->heard() - from) << " packets of sound, not "
        << seconds * kPacketsPerSecond;
    return from;
  }

  // The user makes `sink` the default output, as a sound settings panel does.
  void userPicks(const std::string& sink) {
    ASSERT_EQ(desk.client->setDefaultSink(sink), std::nullopt);
    // The same stream, moved: the phone's sound goes on in the format it has.
    const std::vector<Recorder> following{{recorder, sink + ".monitor"}};
    ASSERT_TRUE(waitUntil([&] { return hostRecorders() == following; }))
        << "the capture did not follow the sound to " << sink;
    EXPECT_EQ(sound->sink(), sink);
  }

  std::vector<std::string> streamsOnTheHostSink() {
    std::vector<std::string> found;
    for (const auto& stream :
         valueOf(desk.client->sinkInputs()).value_or(std::vector<audio::SinkInputInfo>{})) {
      if (desk.sinkOfStream(stream.index) == HostSink::kName) {
        found.push_back(std::to_string(stream.index));
      }
    }
    return found;
  }

  test::TempDir dir;
  test::SoundDesk desk;
  SerialQueueRef mainQueue = SerialQueue::make("main");
  std::shared_ptr<audio::CaptureTarget> sound = DesktopSound::captureTarget();
  std::shared_ptr<PhoneEar> ear = std::make_shared<PhoneEar>();
  const Uuid session = Uuid::random();
  int recorder = -1;  // the capture's record stream on the server
  MacSpeakerMuteRef mute;
  AudioCaptureRef capture;
};

TEST_F(CaptureFollowsOutputTest, ThePhoneHearsTheToneOnEachOutputTheUserPicksAndNothingStays) {
  const auto tone = desk.playTone();
  ASSERT_TRUE(valueOf(desk.client->loadModule("module-null-sink", "sink_name=earbuds rate=48000")));
  ASSERT_NO_FATAL_FAILURE(startStreaming());
  hearFor(1);
  ASSERT_EQ(desk.defaultSink(), HostSink::kName);
  const auto recorders = hostRecorders();
  ASSERT_EQ(recorders.size(), 1u);
  ASSERT_EQ(recorders.front().source, HostSink::monitorName());
  recorder = recorders.front().index;

  ASSERT_NO_FATAL_FAILURE(userPicks("headphones"));
  EXPECT_EQ(desk.sinkOfStream(tone), "headphones");
  EXPECT_FALSE(mute->policy().owned);
  const auto onHeadphones = hearFor(2);
  ASSERT_NO_FATAL_FAILURE(userPicks("earbuds"));
  EXPECT_EQ(desk.sinkOfStream(tone), "earbuds");
  const auto onEarbuds = hearFor(2);

  capture->stop();
  mute->streamingStopped(session);
  mute->policy();  // waits until the streaming's end is carried out
  EXPECT_EQ(desk.defaultSink(), "earbuds");
  EXPECT_EQ(desk.sinkOfStream(tone), "earbuds");
  EXPECT_THAT(streamsOnTheHostSink(), IsEmpty());
  // The stopped capture stays open for the next start, on the host's sink again.
  const std::vector<Recorder> back{{recorder, HostSink::monitorName()}};
  EXPECT_TRUE(waitUntil([&] { return hostRecorders() == back; }))
      << "the capture still records elsewhere";
  capture.reset();
  EXPECT_TRUE(waitUntil([] { return hostRecorders().empty(); }))
      << "a capture stream outlived its capture";

  std::lock_guard guard(ear->lock);
  ASSERT_TRUE(ear->info);
  auto decoder = test::TestAacDecoder::make(*ear->info);
  ASSERT_NE(decoder, nullptr);
  for (const auto& packet : ear->packets) ASSERT_TRUE(decoder->decode(packet));
  const auto& samples = decoder->samples();
  const std::size_t perPacket = static_cast<std::size_t>(decoder->frameSize()) *
                                static_cast<std::size_t>(decoder->channels());
  ASSERT_EQ(samples.size(), ear->packets.size() * perPacket);
  // The second second on each output: the first one holds the move.
  for (const auto& [output, from] :
       {std::pair{"headphones", onHeadphones}, {"earbuds", onEarbuds}}) {
    const std::span<const std::int16_t> heard(
        samples.data() + (from + kPacketsPerSecond) * perPacket, kPacketsPerSecond * perPacket);
    EXPECT_NEAR(test::toneFrequency(heard, decoder->channels(), 48000), kToneFrequency, 10)
        << "on the " << output;
    EXPECT_NEAR(test::peakOf(heard), 16384, 3000) << "on the " << output;
  }
}

// The server moves a record stream by itself only when its source goes away, and then onto some
// other source (here the speakers' monitor, where the tone plays): the capture ends instead, and
// nothing recorded there reaches the phone.
TEST_F(CaptureFollowsOutputTest, ACaptureWhoseOutputGoesAwayEndsRatherThanRecordAnotherSource) {
  desk.playTone();
  auto setSource = test::ChildProcess::start({"pactl", "set-default-source", "speakers.monitor"});
  ASSERT_TRUE(setSource && setSource->wait(kPatience) == 0);
  sound->set("headphones");

  struct Heard {
    std::mutex lock;
    std::size_t frames = 0;
    float peak = 0;
    std::promise<void> ready;
    std::promise<audio::SoundServerError> ended;
  };
  auto heard = std::make_shared<Heard>();
  auto ready = heard->ready.get_future();
  auto ended = heard->ended.get_future();
  audio::CaptureSource::Handlers handlers;
  handlers.onReady = [heard](const auto& error) {
    if (!error) heard->ready.set_value();
  };
  handlers.onData = [heard](audio::PcmBuffer buffer) {
    std::lock_guard guard(heard->lock);
    heard->frames += buffer.frames();
    for (const float sample : buffer.floats) heard->peak = std::max(heard->peak, std::fabs(sample));
  };
  handlers.onEnded = [heard](const audio::SoundServerError& error) {
    heard->ended.set_value(error);
  };
  auto source =
      std::make_shared<audio::HostSinkCaptureSource>(audio::PulseClient::make(kHostClient), sound);
  auto opened = source->open(std::move(handlers));
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<audio::CaptureStream>>(opened));
  auto stream = std::get<std::shared_ptr<audio::CaptureStream>>(opened);
  ASSERT_EQ(ready.wait_for(kPatience), std::future_status::ready);
  ASSERT_TRUE(waitUntil([&] {
    std::lock_guard guard(heard->lock);
    return heard->frames >= 4800;
  }));
  const auto recorders = hostRecorders();
  ASSERT_EQ(recorders.size(), 1u);
  EXPECT_EQ(recorders.front().source, "headphones.monitor");

  std::optional<std::uint32_t> module;
  for (const auto& sink : valueOf(desk.client->sinks()).value_or(std::vector<audio::SinkInfo>{})) {
    if (sink.name == "headphones") module = sink.ownerModule;
  }
  ASSERT_TRUE(module);
  ASSERT_EQ(desk.client->unloadModule(*module), std::nullopt);

  ASSERT_EQ(ended.wait_for(kPatience), std::future_status::ready) << "the capture went on";
  EXPECT_TRUE(waitUntil([] { return hostRecorders().empty(); })) << "it records something else";
  {
    std::lock_guard guard(heard->lock);
    EXPECT_EQ(heard->peak, 0.0f) << "the tone on the speakers reached the phone";
  }
  stream->close();
}

}  // namespace
}  // namespace orva
