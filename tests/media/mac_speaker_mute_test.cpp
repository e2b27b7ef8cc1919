#include "media/mac_speaker_mute.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_sound_server.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using test::FakeSoundServer;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr const char* kHost = FakeSoundServer::kHostSink;

nlohmann::json muteRecord(const std::string& uid) {
  return nlohmann::json::array({{{"uid", uid}, {"method", "mute"}}});
}

class MacSpeakerMuteTest : public testing::Test {
 protected:
  ~MacSpeakerMuteTest() override {
    if (mute) mute->queue()->sync([] {});
  }

  // A speaker mute as the application makes it at start-up, on the settings stored so far.
  void makeMute() {
    mute = MacSpeakerMute::make(settings, server, mainQueue);
    mainQueue->sync([this] {
      mute->onChange = [this](bool silenced) {
        std::lock_guard guard(lock);
        changes.push_back(silenced);
      };
    });
  }

  // Waits until the speaker mute and the main queue have done what was asked of them.
  void settle() {
    mute->queue()->sync([] {});
    mainQueue->sync([] {});
  }

  std::optional<nlohmann::json> record() { return settings->value(MacSpeakerMute::kRecordKey); }
  std::vector<bool> published() {
    std::lock_guard guard(lock);
    return changes;
  }

  test::TempDir dir;
  std::shared_ptr<Settings> settings = std::make_shared<Settings>(dir / "settings.json");
  std::shared_ptr<FakeSoundServer> server = std::make_shared<FakeSoundServer>();
  SerialQueueRef mainQueue = SerialQueue::make("main");
  MacSpeakerMuteRef mute;
  std::mutex lock;
  std::vector<bool> changes;
  const Uuid first = Uuid::random();
  const Uuid second = Uuid::random();
};

TEST_F(MacSpeakerMuteTest, RoutesTheSoundToTheHostSinkWhileASessionStreams) {
  const auto stream = server->play();
  makeMute();
  mute->streamingStarted(first);
  settle();
  EXPECT_EQ(server->currentDefault(), kHost);
  EXPECT_EQ(server->sinkOf(stream), kHost);
  EXPECT_EQ(record(), muteRecord("speakers"));
  EXPECT_THAT(published(), ElementsAre(true));
  EXPECT_TRUE(server->listening());

  mute->streamingStopped(first);
  settle();
  EXPECT_EQ(server->currentDefault(), "speakers");
  EXPECT_EQ(server->sinkOf(stream), "speakers");
  EXPECT_EQ(record(), std::nullopt);
  EXPECT_THAT(published(), ElementsAre(true, false));
  EXPECT_FALSE(server->listening());
}

TEST_F(MacSpeakerMuteTest, StoresTheChangeBeforeTouchingTheOutputAndUntilItIsUndone) {
  makeMute();
  std::vector<std::string> seen;
  server->setBeforeChange([&](const std::string& change) {
    const auto stored = record();
    seen.push_back(change + (stored == muteRecord("speakers") ? " (recorded)" : " (not recorded)"));
  });
  mute->streamingStarted(first);
  settle();
  mute->streamingStopped(first);
  settle();
  EXPECT_THAT(seen, ElementsAre("load host sink (recorded)",
                                std::string("default ") + kHost + " (recorded)",
                                "default speakers (recorded)"));
  EXPECT_EQ(record(), std::nullopt);
}

TEST_F(MacSpeakerMuteTest, SilencesOnceForManySessionsAndPutsBackAfterTheLast) {
  makeMute();
  mute->streamingStarted(first);
  mute->streamingStarted(first);
  mute->streamingStarted(second);
  mute->streamingStopped(Uuid::random());
  mute->streamingStopped(first);
  settle();
  EXPECT_EQ(server->currentDefault(), kHost);
  mute->streamingStopped(second);
  settle();
  EXPECT_EQ(server->currentDefault(), "speakers");
  EXPECT_THAT(published(), ElementsAre(true, false));
}

TEST_F(MacSpeakerMuteTest, NewStreamsFollowAndPinnedStreamsGoBackWhereTheyPlayed) {
  const auto pinned = server->play("headphones");
  makeMute();
  mute->streamingStarted(first);
  settle();
  const auto late = server->play("speakers");  // a stream that insists on the speakers
  settle();
  EXPECT_EQ(server->sinkOf(pinned), kHost);
  EXPECT_EQ(server->sinkOf(late), kHost);

  mute->streamingStopped(first);
  settle();
  EXPECT_EQ(server->sinkOf(pinned), "headphones");
  EXPECT_EQ(server->sinkOf(late), "speakers");
}

TEST_F(MacSpeakerMuteTest, AUserWhoChoosesAnOutputTakesItOver) {
  test::LogCapture logs;
  const auto stream = server->play();
  makeMute();
  mute->streamingStarted(first);
  settle();
  server->userSetsDefault("headphones");
  settle();
  EXPECT_TRUE(logs.contains(LogCategory::speaker, LogLevel::notice,
                            "mac output changed by the user while streaming: left as it is"));
  EXPECT_THAT(published(), ElementsAre(true, false));
  EXPECT_EQ(record(), std::nullopt);
  // Streams that follow the default went with the user's choice; new ones are left alone.
  EXPECT_EQ(server->sinkOf(stream), "headphones");
  const auto late = server->play("speakers");
  settle();
  EXPECT_EQ(server->sinkOf(late), "speakers");

  mute->streamingStopped(first);
  settle();
  EXPECT_EQ(server->currentDefault(), "headphones");
}

TEST_F(MacSpeakerMuteTest, ASilencingThatFailsIsNeitherOwnedNorPublished) {
  makeMute();
  server->refuseDefault(kHost);
  mute->streamingStarted(first);
  settle();
  EXPECT_EQ(server->currentDefault(), "speakers");
  EXPECT_EQ(record(), std::nullopt);
  EXPECT_THAT(published(), IsEmpty());
  EXPECT_FALSE(mute->policy().owned);
}

TEST_F(MacSpeakerMuteTest, AnUndoingThatFailsStaysPendingAndIsRetriedAtTheNextChange) {
  const auto stream = server->play();
  makeMute();
  mute->streamingStarted(first);
  settle();
  server->refuseDefault("speakers");
  server->refuseDefault("headphones");
  mute->streamingStopped(first);
  settle();
  EXPECT_EQ(record(), muteRecord("speakers"));
  EXPECT_THAT(mute->policy().pending,
              ElementsAre(SpeakerMutePolicy::Change{
                  "speakers", SpeakerMutePolicy::Change::Method::mute, std::nullopt}));
  EXPECT_TRUE(server->listening());

  server->refuseDefault("speakers", false);
  server->addSink("hdmi");  // any change of the server's sinks
  settle();
  EXPECT_EQ(server->currentDefault(), "speakers");
  EXPECT_EQ(server->sinkOf(stream), "speakers");
  EXPECT_EQ(record(), std::nullopt);
  EXPECT_FALSE(server->listening());
}

TEST_F(MacSpeakerMuteTest, PutsBackWhatACrashedRunLeftSilenced) {
  test::LogCapture logs;
  const auto stream = server->play();
  makeMute();
  mute->streamingStarted(first);
  settle();
  mute.reset();  // the run ends without putting anything back, as a crash would
  changes.clear();

  makeMute();
  mute->restoreLeftovers();
  settle();
  EXPECT_TRUE(logs.contains(LogCategory::speaker, LogLevel::notice,
                            "putting back 1 output device(s) left silenced by an earlier run"));
  EXPECT_EQ(server->currentDefault(), "speakers");
  EXPECT_EQ(server->sinkOf(stream), "speakers");
  EXPECT_EQ(record(), std::nullopt);
  EXPECT_THAT(published(), IsEmpty());
}

TEST_F(MacSpeakerMuteTest, SeveralLeftoversEndWithTheOutputTheUserHadLast) {
  // The first run silences the speakers and crashes; they are unplugged before the next start.
  makeMute();
  mute->streamingStarted(first);
  settle();
  mute.reset();
  server->removeSink("speakers");
  // The second run finds them absent, gives the output to the headphones, silences those for a
  // phone and crashes too.
  makeMute();
  mute->restoreLeftovers();
  mute->streamingStarted(first);
  settle();
  ASSERT_EQ(server->currentDefault(), kHost);
  mute.reset();

  server->addSink("speakers");
  makeMute();
  mute->restoreLeftovers();
  settle();
  EXPECT_EQ(server->currentDefault(), "headphones") << "the output of the newest change";
  EXPECT_EQ(record(), std::nullopt);
}

TEST_F(MacSpeakerMuteTest, ForgetsALeftoverTheUserHasUndoneMeanwhile) {
  settings->set(MacSpeakerMute::kRecordKey, muteRecord("speakers"));
  server->userSetsDefault("headphones");
  makeMute();
  mute->restoreLeftovers();
  settle();
  EXPECT_EQ(server->currentDefault(), "headphones");
  EXPECT_EQ(record(), std::nullopt);
}

TEST_F(MacSpeakerMuteTest, NeverLeavesTheHostSinkAsTheDefaultWhenItsOutputIsGone) {
  const auto stream = server->play();
  makeMute();
  mute->streamingStarted(first);
  settle();
  mute.reset();
  server->removeSink("speakers");  // unplugged while the run was gone

  makeMute();
  mute->restoreLeftovers();
  settle();
  // The change waits for its sink, but the sound goes to a sink that is there meanwhile.
  EXPECT_EQ(record(), muteRecord("speakers"));
  EXPECT_EQ(server->currentDefault(), "headphones");
  EXPECT_EQ(server->sinkOf(stream), "headphones");
  EXPECT_TRUE(server->listening());

  server->addSink("speakers");
  settle();
  EXPECT_EQ(record(), std::nullopt);
  EXPECT_FALSE(server->listening());
}

TEST_F(MacSpeakerMuteTest, AnEarlierRunsOutputThatReturnsWhileStreamingWaitsForTheEnd) {
  // An earlier run left the headphones silenced, and they are unplugged now.
  settings->set(MacSpeakerMute::kRecordKey, muteRecord("headphones"));
  server->removeSink("headphones");
  const auto stream = server->play();
  makeMute();
  mute->restoreLeftovers();
  mute->streamingStarted(first);
  settle();
  ASSERT_EQ(server->currentDefault(), kHost);

  server->addSink("headphones", audio::SinkTransport::usb);  // plugged back in mid-stream
  settle();
  EXPECT_EQ(server->currentDefault(), kHost);
  EXPECT_EQ(server->sinkOf(stream), kHost) << "the phone keeps the sound";
  ASSERT_TRUE(record().has_value());
  EXPECT_THAT(*record(), testing::Contains(muteRecord("headphones")[0])) << "still to put back";

  mute->streamingStopped(first);
  settle();
  EXPECT_NE(server->currentDefault(), kHost);
  EXPECT_NE(server->sinkOf(stream), kHost);
  EXPECT_EQ(record(), std::nullopt);
}

TEST_F(MacSpeakerMuteTest, HandsTheOutputBackWhenTheHostSinkWasLeftTheDefaultWithoutARecord) {
  server->ensureHostSink();
  server->userSetsDefault(kHost);
  settings->set(MacSpeakerMute::kRecordKey, "not a record");
  makeMute();
  mute->restoreLeftovers();
  settle();
  EXPECT_NE(server->currentDefault(), kHost);
}

TEST_F(MacSpeakerMuteTest, QuittingPutsBackAndSilencesNothingAfterwards) {
  makeMute();
  mute->streamingStarted(first);
  settle();
  EXPECT_TRUE(mute->quit(std::chrono::seconds(5)));
  EXPECT_EQ(server->currentDefault(), "speakers");
  EXPECT_FALSE(server->hasSink(kHost));
  EXPECT_EQ(record(), std::nullopt);
  mute->streamingStarted(second);
  settle();
  EXPECT_EQ(server->currentDefault(), "speakers");
}

TEST_F(MacSpeakerMuteTest, QuittingWaitsForABoundedTimeOnlyAndThePuttingBackGoesOn) {
  makeMute();
  mute->streamingStarted(first);
  settle();
  // The speaker mute is busy until quit() has returned, so quitting can only end by giving up.
  // (Busy for a short span of real time instead, a slow enough machine would let the work finish
  // first.) A quit that waited for the work would return only after the half minute the work
  // gives up at, and fail rather than hang the program.
  std::promise<void> quitReturned;
  mute->queue()->async(
      [busy = quitReturned.get_future().share()] { busy.wait_for(std::chrono::seconds(30)); });
  EXPECT_FALSE(mute->quit(std::chrono::milliseconds(20)));
  quitReturned.set_value();
  settle();
  EXPECT_EQ(server->currentDefault(), "speakers");
  EXPECT_FALSE(server->hasSink(kHost));
  EXPECT_EQ(record(), std::nullopt);
}

}  // namespace
}  // namespace orva
