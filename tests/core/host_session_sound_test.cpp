// A logged-in session's sound on virtual time: when the capture starts and stops, at which bit
// rate, how failures are retried and given up, when the speakers are taken and handed back, and
// which sound frames give way to a backlog. The screen and its encoder are stand-ins that never
// produce a picture, so the connection holds only what the session says and what the test puts
// there; the capture is the real one, over a capture source the test feeds, and the speaker mute
// is the real one, over a sound server in memory.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/host_session.h"
#include "core/parts_desktop.h"
#include "fake_capture_source.h"
#include "fake_connection.h"
#include "fake_sound_server.h"
#include "idle_stream.h"
#include "phone/client_message_encoder.h"
#include "phone/host_message_decoder.h"
#include "session_delegate_stub.h"
#include "session_phone.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using Sound = PhoneSound;
using test::bytesOf;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr std::uint32_t kDisplayID = 1;
const audio::SoundServerError kServerGone{audio::SoundServerError::Kind::unreachable, 0,
                                          "Connection refused"};

// Half of full scale, alternating: loud enough for the silence gate, and a packet's worth of
// frames by default.
audio::PcmBuffer loudSound(std::size_t frames = 480) {
  audio::PcmBuffer buffer;
  buffer.format = audio::PcmFormat{48000, 2, audio::PcmFormat::Sample::float32};
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const float value = frame % 2 == 0 ? 0.5f : -0.5f;
    buffer.floats.insert(buffer.floats.end(), {value, value});
  }
  return buffer;
}

using test::FakeCaptureSource;

DisplayCatalog oneDisplay() {
  CaptureDisplay display;
  display.id = kDisplayID;
  display.widthPt = 1280;
  display.heightPt = 720;
  display.modePixels = std::pair{1280.0, 720.0};
  display.area = {0, 0, 1280, 720};
  return DisplayCatalog::build({display}, {{kDisplayID, "모니터"}}, kDisplayID);
}

class HostSessionSoundTest : public testing::Test {
 protected:
  struct Open {
    Uptime at;
    std::size_t streamInfosBefore = 0;
  };

  HostSessionSoundTest() {
    source->onOpen = [this] {
      std::lock_guard guard(lock);
      openLog.push_back({clock->uptime(), framesOfType(MessageType::streamInfo).size()});
    };
  }

  void TearDown() override {
    if (session) session->close();
    clock->advance(1s);
    settle();
    if (mute) mute->queue()->sync([] {});
  }

  void settle() { clock->settle(); }

  // The capture, the speaker mute and the capture source's thread run off the virtual clock:
  // this waits for them in real time, settling the virtual-time queues in between.
  template <class Condition>
  bool eventually(Condition condition) {
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      settle();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(1ms);
    }
  }

  HostSession::Environment environment() {
    HostSession::Environment made;
    made.clock = clock;
    auto& parts = test::PartsDesktop::in(made);
    parts.displayProbes = DisplayWake::Probes{
        .load = [] { return DisplayCatalog::LoadResult(oneDisplay()); },
        .mainAsleep = [this] { return displayAsleep.load(); },
        .captureAllowed = [this] { return captureAllowed.load(); },
    };
    parts.makePipeline = test::idlePipelines(clock);
    parts.makeAudio = [this] {
      auto made = AudioCapture::make(source);
      std::lock_guard guard(lock);
      captures.push_back(made);
      return made;
    };
    made.speakers = mute;
    return made;
  }

  // A session logged in by password whose hello asks for this stream and, maybe, for sound.
  void logIn(StreamQuality quality = StreamQuality::balanced, bool wantsAudio = true) {
    connection = std::make_shared<test::FakeConnection>(nullptr);
    connection->setKeyingMaterial(Bytes(32, 0xE1));
    session = HostSession::make(sessionID, connection, "5A1E0C2B-0000-4000-8000-00000000C0DE",
                                "작업실 컴퓨터", nullptr, false, environment());
    session->setDelegate(delegate);
    delegate->verifier = [](const HelloMessage&, const std::optional<Bytes>&) {
      return LoginVerdict::password();
    };
    delegate->onSound = [this](const HostSessionRef&, Sound sound) {
      std::lock_guard guard(lock);
      sounds.push_back(sound);
    };
    session->start();
    connection->report(net::ConnectionState::ready);
    HelloMessage hello;
    hello.version = host::Welcome::kVersion;
    hello.deviceName = "테스트 폰";
    hello.quality = quality;
    hello.fps = 30;
    hello.codec = VideoCodec::h264;
    hello.proof = Bytes(32, 0x42);
    hello.wantsAudio = wantsAudio;
    connection->peerSends(bytesOf(phone::encodeHello(hello)));
    settle();
    ASSERT_TRUE(session->isAuthenticated());
  }

  // Logged in, and the phone hears the computer.
  void logInHearing(StreamQuality quality = StreamQuality::balanced) {
    logIn(quality);
    ASSERT_TRUE(eventually([&] { return soundsSoFar() == std::vector{Sound::toPhone}; }));
  }

  void send(const ClientMessage& message) {
    connection->peerSends(bytesOf(phone::encodeClientMessage(message)));
    settle();
  }

  AudioCaptureRef capture() {
    std::lock_guard guard(lock);
    EXPECT_EQ(captures.size(), 1u) << "a session owns one capture for its whole life";
    return captures.empty() ? nullptr : captures.front();
  }

  // Hands the capture a buffer and waits until it has been handled, and what it set off on the
  // session's queue and the speaker mute's has run too.
  void deliver(audio::PcmBuffer buffer = loudSound()) {
    auto stream = source->newest();
    ASSERT_NE(stream, nullptr);
    stream->deliver(std::move(buffer));
    capture()->counters();
    settle();
    mute->queue()->sync([] {});
  }

  // Feeds buffers until the capture has put out one frame, sent or not.
  void emitOneFrame() {
    const auto before = capture()->counters().packets;
    for (int buffer = 0; buffer < 20 && capture()->counters().packets == before; ++buffer) {
      deliver();
    }
    ASSERT_GT(capture()->counters().packets, before) << "the encoder gave no packet";
  }

  // Waits until the session has handled this many failures of the capture: only then is its
  // retry armed, so that time may pass.
  void awaitFailures(std::size_t count) {
    ASSERT_TRUE(eventually([&] { return failuresLogged() == count; })) << count << " failures";
    settle();
  }
  std::size_t failuresLogged() const {
    std::size_t count = 0;
    for (const auto& message : logs.messages(LogCategory::session)) {
      if (message.starts_with("audio failed: ")) ++count;
    }
    return count;
  }

  // Whether the speakers are silenced for some session now.
  bool speakersTaken() { return mute->policy().streaming; }

  std::vector<Bytes> framesOfType(MessageType type) const {
    std::vector<Bytes> found;
    if (!connection) return found;
    for (auto& frame : connection->sentFrames()) {
      if (frame.size() > 4 && frame[4] == rawValue(type)) found.push_back(std::move(frame));
    }
    return found;
  }
  template <class Message>
  std::vector<Message> sentOf(MessageType type) const {
    std::vector<Message> messages;
    for (const auto& frame : framesOfType(type)) {
      const auto decoded = phone::decodeHostFrame(frame);
      EXPECT_TRUE(decoded.ok()) << decoded.reason();
      if (decoded.ok()) messages.push_back(std::get<Message>(decoded.message()));
    }
    return messages;
  }
  std::vector<AudioInfo> audioInfos() const { return sentOf<AudioInfo>(MessageType::audioInfo); }
  std::vector<AudioFrame> audioFrames() const {
    return sentOf<AudioFrame>(MessageType::audioFrame);
  }

  // Puts exactly `bytes` in the connection's backlog, in one frame the phone would not mind.
  void queueExactly(std::size_t bytes) {
    connection->completeSends();
    settle();
    const std::size_t overhead = encoded(HostMessage{host::Paired{}}).size();
    ASSERT_GE(bytes, overhead);
    session->sendPaired(std::string(bytes - overhead, 'h'), "", Bytes{});
    settle();
  }

  std::vector<Sound> soundsSoFar() {
    std::lock_guard guard(lock);
    return sounds;
  }
  std::vector<Open> opensSoFar() {
    std::lock_guard guard(lock);
    return openLog;
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  std::shared_ptr<FakeCaptureSource> source = std::make_shared<FakeCaptureSource>();
  test::TempDir dir;
  std::shared_ptr<test::FakeSoundServer> soundServer = std::make_shared<test::FakeSoundServer>();
  SerialQueueRef mainQueue = SerialQueue::make("main");
  MacSpeakerMuteRef mute = MacSpeakerMute::make(std::make_shared<Settings>(dir / "settings.json"),
                                                soundServer, mainQueue);
  std::atomic<bool> displayAsleep{false};
  std::atomic<bool> captureAllowed{true};
  const Uuid sessionID = Uuid::random();
  std::shared_ptr<test::FakeConnection> connection;
  HostSessionRef session;
  std::shared_ptr<test::SessionDelegateStub> delegate =
      std::make_shared<test::SessionDelegateStub>();
  test::LogCapture logs;

  std::mutex lock;
  std::vector<AudioCaptureRef> captures;
  std::vector<Sound> sounds;
  std::vector<Open> openLog;
};

// --- starting and stopping ---

struct AskCase {
  const char* name;
  bool inHello;
  friend void PrintTo(const AskCase& tc, std::ostream* out) { *out << tc.name; }
};

class AskedBeforeAnyPicture : public HostSessionSoundTest,
                              public testing::WithParamInterface<AskCase> {};

TEST_P(AskedBeforeAnyPicture, SoundStartsOnlyWithTheFirstStream) {
  displayAsleep = true;  // the stream waits for the display
  logIn(StreamQuality::balanced, GetParam().inHello);
  if (!GetParam().inHello) send(client::SetAudio{true});
  EXPECT_THAT(framesOfType(MessageType::streamInfo), IsEmpty());
  EXPECT_THAT(soundsSoFar(), IsEmpty());

  displayAsleep = false;
  clock->advance(DisplayWake::kPollInterval);
  ASSERT_TRUE(eventually([&] { return !soundsSoFar().empty(); }));
  EXPECT_THAT(soundsSoFar(), ElementsAre(Sound::toPhone));
  const auto opens = opensSoFar();
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens.front().streamInfosBefore, 1u) << "the capture opened before the stream ran";
  ASSERT_EQ(audioInfos().size(), 1u);
  EXPECT_EQ(audioInfos().front().codec, AudioCodec::aacELD);
}

INSTANTIATE_TEST_SUITE_P(Asks, AskedBeforeAnyPicture,
                         testing::Values(AskCase{"InTheHello", true}, AskCase{"BySetAudio", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostSessionSoundTest, WithoutTheWishNothingIsCapturedAndTheControllerHearsOff) {
  logIn(StreamQuality::balanced, false);
  ASSERT_EQ(framesOfType(MessageType::streamInfo).size(), 1u);
  EXPECT_EQ(source->opens(), 0u);
  EXPECT_THAT(audioInfos(), IsEmpty());
  // The stream's start reconciled the sound: not wanted, so off.
  EXPECT_THAT(soundsSoFar(), ElementsAre(Sound::off));
}

TEST_F(HostSessionSoundTest, TheSpeakersAreTakenOnlyOnceSoundArrivesAndHandedBackWhenTurnedOff) {
  logInHearing();
  EXPECT_FALSE(speakersTaken()) << "a started capture has delivered nothing yet";
  EXPECT_EQ(soundServer->currentDefault(), "speakers");

  deliver();
  EXPECT_TRUE(speakersTaken());
  EXPECT_EQ(soundServer->currentDefault(), test::FakeSoundServer::kHostSink);

  send(client::SetAudio{false});
  ASSERT_TRUE(eventually([&] { return !capture()->isRunning(); }));
  EXPECT_FALSE(speakersTaken());
  EXPECT_EQ(soundServer->currentDefault(), "speakers");
  EXPECT_THAT(soundsSoFar(), ElementsAre(Sound::toPhone, Sound::off));

  const auto framesBefore = audioFrames().size();
  for (int buffer = 0; buffer < 5; ++buffer) deliver();
  EXPECT_EQ(audioFrames().size(), framesBefore) << "a stopped capture sends nothing";
  EXPECT_FALSE(speakersTaken());
}

TEST_F(HostSessionSoundTest, TheEndOfTheSessionStopsTheSoundWithoutReportingOff) {
  logInHearing();
  deliver();
  ASSERT_TRUE(speakersTaken());

  session->close();
  ASSERT_TRUE(eventually([&] { return !capture()->isRunning(); }));
  EXPECT_FALSE(speakersTaken());
  EXPECT_EQ(soundServer->currentDefault(), "speakers");
  EXPECT_THAT(soundsSoFar(), ElementsAre(Sound::toPhone));
}

// What the phone asks while a start still waits for the sound server.
struct WhileStartingCase {
  const char* name;
  std::vector<bool> wishes;
  std::vector<Sound> reported;
  bool running;
  friend void PrintTo(const WhileStartingCase& tc, std::ostream* out) { *out << tc.name; }
};

class WhileStarting : public HostSessionSoundTest,
                      public testing::WithParamInterface<WhileStartingCase> {};

// Each reconciliation waits for the one before it and reads the wish only when its turn comes,
// so a stop never cuts into a start.
TEST_P(WhileStarting, LaterWishesWaitForTheStartToEnd) {
  source->readyAtOnce = false;
  logIn();
  ASSERT_TRUE(eventually([&] { return source->newest() != nullptr; }));
  for (const bool on : GetParam().wishes) send(client::SetAudio{on});
  EXPECT_THAT(soundsSoFar(), IsEmpty()) << "something ran while the start was still waiting";

  source->newest()->ready();
  ASSERT_TRUE(eventually([&] { return soundsSoFar().size() == GetParam().reported.size(); }));
  EXPECT_EQ(soundsSoFar(), GetParam().reported);
  EXPECT_EQ(capture()->isRunning(), GetParam().running);
}

INSTANTIATE_TEST_SUITE_P(
    Wishes, WhileStarting,
    testing::Values(WhileStartingCase{"Off", {false}, {Sound::toPhone, Sound::off}, false},
                    WhileStartingCase{"OffThenOnAgain", {false, true}, {Sound::toPhone}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the bit rate ---

struct BitrateCase {
  const char* quality;
  StreamQuality value;
  std::uint32_t bitrate;
  friend void PrintTo(const BitrateCase& tc, std::ostream* out) { *out << tc.quality; }
};

class SoundBitrate : public HostSessionSoundTest,
                     public testing::WithParamInterface<BitrateCase> {};

TEST_P(SoundBitrate, FollowsTheQualityOfTheStream) {
  logInHearing(GetParam().value);
  ASSERT_EQ(audioInfos().size(), 1u);
  EXPECT_EQ(audioInfos().front().bitrate, GetParam().bitrate);
}

INSTANTIATE_TEST_SUITE_P(Qualities, SoundBitrate,
                         testing::Values(BitrateCase{"Low", StreamQuality::low, 64'000},
                                         BitrateCase{"Balanced", StreamQuality::balanced, 96'000},
                                         BitrateCase{"High", StreamQuality::high, 96'000},
                                         BitrateCase{"Native", StreamQuality::native, 96'000}),
                         [](const auto& info) { return std::string(info.param.quality); });

TEST_F(HostSessionSoundTest, ANewStreamQualityWhileSoundRunsChangesOnlyTheBitrate) {
  logInHearing(StreamQuality::balanced);
  deliver();

  ConfigureMessage configure;
  configure.quality = StreamQuality::low;
  configure.fps = 30;
  send(configure);
  ASSERT_TRUE(eventually([&] { return audioInfos().size() == 2; }));
  EXPECT_EQ(audioInfos().back().bitrate, 64'000u);
  EXPECT_EQ(framesOfType(MessageType::streamInfo).size(), 2u);
  EXPECT_THAT(soundsSoFar(), ElementsAre(Sound::toPhone)) << "the capture was started again";
  EXPECT_TRUE(speakersTaken());
}

// --- failures ---

TEST_F(HostSessionSoundTest, FourFailedStartsInARowGiveUpAfterThreeRetriesOneSecondApart) {
  source->setFailure(kServerGone);
  logIn();
  const Uptime loggedIn = clock->uptime();
  for (std::size_t attempt = 1; attempt <= 4; ++attempt) {
    awaitFailures(attempt);
    ASSERT_EQ(opensSoFar().size(), attempt);
    if (attempt < 4) {
      EXPECT_THAT(audioInfos(), IsEmpty()) << "gave up after " << attempt << " failures";
      clock->advance(1s);
    }
  }
  EXPECT_THAT(soundsSoFar(), ElementsAre(Sound::unavailable));
  EXPECT_THAT(audioInfos(), ElementsAre(AudioInfo::stopped()));
  const auto opens = opensSoFar();
  for (std::size_t index = 0; index < opens.size(); ++index) {
    EXPECT_EQ(opens[index].at - loggedIn, std::chrono::seconds(index)) << "attempt " << index + 1;
  }
  EXPECT_TRUE(
      logs.contains(LogCategory::session, LogLevel::error, "audio failed: Connection refused"));

  // Given up: time alone brings nothing back.
  clock->advance(10s);
  settle();
  EXPECT_EQ(source->opens(), 4u);
  EXPECT_THAT(audioInfos(), ElementsAre(AudioInfo::stopped()));

  // Asking again starts counting from nothing: four more attempts before giving up again.
  send(client::SetAudio{true});
  for (std::size_t attempt = 5; attempt <= 8; ++attempt) {
    awaitFailures(attempt);
    ASSERT_EQ(opensSoFar().size(), attempt);
    if (attempt < 8) {
      EXPECT_THAT(soundsSoFar(), ElementsAre(Sound::unavailable));
      clock->advance(1s);
    }
  }
  EXPECT_THAT(soundsSoFar(), ElementsAre(Sound::unavailable, Sound::unavailable));
  EXPECT_THAT(audioInfos(), ElementsAre(AudioInfo::stopped(), AudioInfo::stopped()));
}

TEST_F(HostSessionSoundTest, AFailureWhileScreenCaptureIsNotAllowedGivesUpAtOnce) {
  captureAllowed = false;
  source->setFailure(kServerGone);
  logIn();
  awaitFailures(1);
  EXPECT_THAT(soundsSoFar(), ElementsAre(Sound::unavailable));
  EXPECT_THAT(audioInfos(), ElementsAre(AudioInfo::stopped()));
  clock->advance(5s);
  settle();
  EXPECT_EQ(source->opens(), 1u);
}

TEST_F(HostSessionSoundTest, DeliveredSoundRestartsTheCountOfFailures) {
  source->setFailure(kServerGone);
  logIn();
  for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
    awaitFailures(attempt);
    if (attempt == 3) source->setFailure(std::nullopt);
    clock->advance(1s);
  }
  // The fourth start works and sound arrives; then the sound server drops the stream.
  ASSERT_TRUE(eventually([&] { return soundsSoFar() == std::vector{Sound::toPhone}; }));
  deliver();
  ASSERT_TRUE(speakersTaken());
  source->setFailure(kServerGone);
  source->newest()->end(kServerGone);
  awaitFailures(4);
  EXPECT_FALSE(speakersTaken()) << "a capture that stopped on its own still holds the speakers";
  EXPECT_THAT(audioInfos(), ElementsAre(testing::Field(&AudioInfo::codec, AudioCodec::aacELD)))
      << "gave up although sound had arrived since the last failure";

  clock->advance(1s);
  ASSERT_TRUE(eventually([&] { return source->opens() == 5; })) << "no retry";
  EXPECT_THAT(soundsSoFar(), ElementsAre(Sound::toPhone));
}

// --- back-pressure ---

struct BacklogCase {
  const char* name;
  StreamQuality quality;
  // 0.4 s of the sound's and the stream's combined bit rates, in bytes.
  std::size_t mostQueued;
  friend void PrintTo(const BacklogCase& tc, std::ostream* out) { *out << tc.name; }
};

class SoundUnderBackPressure : public HostSessionSoundTest,
                               public testing::WithParamInterface<BacklogCase> {};

TEST_P(SoundUnderBackPressure, AFrameGivesWayOnlyToABacklogOfMoreThanFourTenthsOfASecond) {
  logInHearing(GetParam().quality);
  emitOneFrame();  // the encoder is past its start-up
  const auto sentAtFirst = audioFrames().size();
  ASSERT_GE(sentAtFirst, 1u) << "a small backlog held the frame back";

  queueExactly(GetParam().mostQueued);
  emitOneFrame();
  ASSERT_EQ(audioFrames().size(), sentAtFirst + 1) << "dropped at exactly the limit";
  const AudioFrame beforeGap = audioFrames().back();

  queueExactly(GetParam().mostQueued + 1);
  emitOneFrame();
  EXPECT_EQ(audioFrames().size(), sentAtFirst + 1) << "sent one byte over the limit";

  // The backlog drained: the next frame goes, and shows the phone the gap.
  connection->completeSends();
  settle();
  emitOneFrame();
  ASSERT_EQ(audioFrames().size(), sentAtFirst + 2);
  const AudioFrame afterGap = audioFrames().back();
  EXPECT_TRUE(afterGap.discontinuity);
  EXPECT_GT(afterGap.seq, beforeGap.seq + beforeGap.packets.size());
}

// 64,000 bit/s of sound with 3,500,000 of video (70 % of low quality's ceiling) drain 0.4 s in
// 178,200 bytes; 96,000 with 8,400,000 (balanced) in 424,800.
INSTANTIATE_TEST_SUITE_P(Rates, SoundUnderBackPressure,
                         testing::Values(BacklogCase{"Low", StreamQuality::low, 178'200},
                                         BacklogCase{"Balanced", StreamQuality::balanced, 424'800}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orva
