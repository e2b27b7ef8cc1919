// Where the speaker mute tells the phone's capture to record: the host's sink while the sound is
// routed there, the user's output once the user took it over while streaming.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "fake_sound_server.h"
#include "media/mac_speaker_mute.h"
#include "platform/audio/capture_target.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using test::FakeSoundServer;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kOwnSink = FakeSoundServer::kHostSink;

class SpeakerMuteCaptureTargetTest : public testing::Test {
 protected:
  SpeakerMuteCaptureTargetTest() {
    target->watch([this](const std::string& sink) {
      std::lock_guard guard(lock);
      moves.push_back(sink);
    });
    server->addSink("earbuds");
  }

  ~SpeakerMuteCaptureTargetTest() override {
    mute->queue()->sync([] {});
  }

  void settle() {
    mute->queue()->sync([] {});
    mainQueue->sync([] {});
  }

  // Every sink the capture was sent to, in order.
  std::vector<std::string> captureMoves() {
    std::lock_guard guard(lock);
    return moves;
  }

  void userTakesOverTo(const std::string& sink) {
    server->userSetsDefault(sink);
    settle();
    ASSERT_FALSE(mute->policy().owned) << "the user's choice should end the routing";
  }

  test::TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  std::shared_ptr<FakeSoundServer> server = std::make_shared<FakeSoundServer>();
  SerialQueueRef mainQueue = SerialQueue::make("main");
  std::shared_ptr<audio::CaptureTarget> target = std::make_shared<audio::CaptureTarget>(kOwnSink);
  MacSpeakerMuteRef mute = MacSpeakerMute::make(settings, server, mainQueue, target);
  std::mutex lock;
  std::vector<std::string> moves;
  const Uuid first = Uuid::random();
  const Uuid second = Uuid::random();
};

// How a streaming ends: its last session stops, or the application quits.
struct Ending {
  const char* name;
  void (*end)(MacSpeakerMute& mute, const Uuid& session);

  friend void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }
};

class EndingTest : public SpeakerMuteCaptureTargetTest,
                   public testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, TheCaptureFollowsEveryOutputTheUserPicksUntilTheStreamingEnds) {
  const auto stream = server->play();
  mute->streamingStarted(first);
  settle();
  ASSERT_EQ(server->sinkOf(stream), kOwnSink);

  userTakesOverTo("headphones");
  EXPECT_EQ(target->sink(), "headphones");
  server->userSetsDefault("earbuds");
  settle();
  EXPECT_EQ(target->sink(), "earbuds");
  EXPECT_EQ(server->sinkOf(stream), "earbuds");

  GetParam().end(*mute, first);
  settle();
  EXPECT_EQ(target->sink(), kOwnSink);
  EXPECT_EQ(server->currentDefault(), "earbuds") << "the user's output stays theirs";
  EXPECT_THAT(captureMoves(), ElementsAre("headphones", "earbuds", kOwnSink));
}

INSTANTIATE_TEST_SUITE_P(SpeakerMuteCaptureTarget, EndingTest,
                         testing::Values(Ending{"LastSessionStops",
                                                [](MacSpeakerMute& mute, const Uuid& session) {
                                                  mute.streamingStopped(session);
                                                }},
                                         Ending{"Quit",
                                                [](MacSpeakerMute& mute, const Uuid&) {
                                                  ASSERT_TRUE(mute.quit(5s));
                                                }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeakerMuteCaptureTargetTest, StaysOnTheHostSinkWhileTheSoundIsRoutedThere) {
  mute->restoreLeftovers();
  mute->streamingStarted(first);
  settle();
  ASSERT_TRUE(mute->policy().owned);
  // What the server reports while the sound is routed away, a second session coming and going,
  // and the end of the streaming: none of it is a choice of the user's.
  server->play();
  server->addSink("usb");
  server->removeSink("usb");
  server->play("headphones");
  mute->streamingStarted(second);
  mute->streamingStopped(second);
  settle();
  EXPECT_EQ(server->currentDefault(), kOwnSink);
  EXPECT_EQ(target->sink(), kOwnSink);

  mute->streamingStopped(first);
  settle();
  EXPECT_EQ(server->currentDefault(), "speakers");
  EXPECT_EQ(target->sink(), kOwnSink);
  EXPECT_THAT(captureMoves(), IsEmpty());
}

TEST_F(SpeakerMuteCaptureTargetTest, KeepsTheUsersOutputUntilTheLastSessionStopsAndNotAfter) {
  mute->streamingStarted(first);
  mute->streamingStarted(second);
  settle();
  userTakesOverTo("headphones");

  mute->streamingStopped(first);
  settle();
  EXPECT_EQ(target->sink(), "headphones") << "the second session still listens";
  mute->streamingStopped(second);
  settle();
  EXPECT_EQ(target->sink(), kOwnSink);

  // A new streaming routes the sound to the host's sink again, and a change of the default the
  // user made meanwhile, with nobody streaming, moves no capture.
  server->userSetsDefault("earbuds");
  mute->streamingStarted(first);
  settle();
  EXPECT_EQ(server->currentDefault(), kOwnSink);
  EXPECT_EQ(target->sink(), kOwnSink);
  EXPECT_THAT(captureMoves(), ElementsAre("headphones", kOwnSink));
}

}  // namespace
}  // namespace orva
