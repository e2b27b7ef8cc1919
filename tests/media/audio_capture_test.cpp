/*
 * Drives an audio capture with a fake sound source and checks what its callbacks receive: formats,
 * numbered frames, the notice that sound arrives, and errors. A test starts the capture, hands PCM
 * buffers to the fake stream and then compares what the callbacks stored. Buffers may be handled
 * on another thread, so the callbacks store under a lock, and a test has to settle before it
 * looks, which deliver() does by itself. Packet numbers and the sample clock run on through drops,
 * silence, restarts and changes of bit rate, and most tests work out the values expected after
 * such an event.
 */
#include "media/audio_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "fake_capture_source.h"
#include "support/log_capture.h"

namespace orva {
namespace {

using audio::CaptureSource;
using audio::PcmBuffer;
using audio::PcmFormat;
using audio::SoundServerError;
using testing::ElementsAre;

// An upper bound for waits that should end at once; it is used up only when something hangs.
constexpr auto kCapturePatience = std::chrono::seconds(5);

using test::FakeCaptureSource;

// The sign flips with each frame, so the buffer is loud at `level` throughout. Both channels carry
// the same value: 480 frames give 960 floats and last 10 ms.
PcmBuffer sound(std::size_t frames, float level = 0.5f) {
  PcmBuffer buffer;
  buffer.format = PcmFormat{48000, 2, PcmFormat::Sample::float32};
  for (std::size_t frame = 0; frame < frames; ++frame) {
    const float value = (frame % 2 == 0) ? level : -level;
    buffer.floats.push_back(value);
    buffer.floats.push_back(value);
  }
  return buffer;
}

PcmBuffer quiet(std::size_t frames) { return sound(frames, 0.0f); }

class AudioCaptureTest : public testing::Test {
 protected:
  // The callbacks are set before any start, so nothing a run reports can be missed.
  AudioCaptureTest() {
    capture->onInfo = [this](const AudioInfo& info) {
      std::lock_guard guard(lock);
      infos.push_back(info);
    };
    capture->onFrame = [this](const AudioFrame& frame, std::int64_t bitrate) {
      std::lock_guard guard(lock);
      // Stored before the answer is given, so a frame refused through `acceptFrames` still appears
      // in `frames`. Tests of drops count on finding it there.
      frames.push_back(frame);
      bitrates.push_back(bitrate);
      return acceptFrames;
    };
    capture->onDelivering = [this] {
      std::lock_guard guard(lock);
      ++deliveries;
    };
    capture->onError = [this](const std::string& description) {
      std::lock_guard guard(lock);
      errors.push_back(description);
    };
  }
  // The callbacks write into members declared after `capture`, which are destroyed before it.
  // Stopping here ends the run while those members still exist.
  ~AudioCaptureTest() override { capture->stop(); }

  // Starts and waits for the outcome.
  std::optional<AudioCapture::StartFailure> start(int bitrate = 96000) {
    auto outcome = startLater(bitrate);
    // After a timeout the nullopt returned looks like a successful start, so the failure is
    // recorded here. In the tests EXPECT_FALSE(start()) reads as "no failure reported".
    if (outcome.wait_for(kCapturePatience) != std::future_status::ready) {
      ADD_FAILURE() << "the start never finished";
      return std::nullopt;
    }
    return outcome.get();
  }
  std::future<std::optional<AudioCapture::StartFailure>> startLater(int bitrate = 96000) {
    // A promise cannot be copied, so the callback holds it through a shared pointer. That also
    // keeps it alive if the test gives up waiting and the start finishes later.
    auto promise = std::make_shared<std::promise<std::optional<AudioCapture::StartFailure>>>();
    auto future = promise->get_future();
    capture->start(bitrate, [promise](const auto& failure) { promise->set_value(failure); });
    return future;
  }

  // Hands a buffer to the newest stream and waits until the capture has handled it.
  void deliver(PcmBuffer buffer) {
    source->newest()->deliver(std::move(buffer));
    settle();
  }
  // Used as a barrier, with the result thrown away: it relies on counters() answering only after
  // the buffers handed over earlier have been dealt with.
  void settle() { capture->counters(); }

  std::vector<AudioFrame> sentFrames() {
    // The copy is made under the lock, so a test can go through it while callbacks continue.
    // `bitrates`, `errors` and `deliveries` are read directly, so a test must settle before
    // touching them.
    std::lock_guard guard(lock);
    return frames;
  }
  std::vector<AudioInfo> sentInfos() {
    std::lock_guard guard(lock);
    return infos;
  }

  std::shared_ptr<FakeCaptureSource> source = std::make_shared<FakeCaptureSource>();
  AudioCaptureRef capture = AudioCapture::make(source);
  std::mutex lock;
  std::vector<AudioInfo> infos;
  std::vector<AudioFrame> frames;
  std::vector<std::int64_t> bitrates;
  std::vector<std::string> errors;
  int deliveries = 0;
  bool acceptFrames = true;
};

TEST_F(AudioCaptureTest, StartsAnAacEldCaptureAndAnnouncesItsFormat) {
  test::LogCapture logs;
  EXPECT_FALSE(start());
  EXPECT_TRUE(capture->isRunning());
  const auto infos = sentInfos();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].codec, AudioCodec::aacELD);
  EXPECT_EQ(infos[0].sampleRate, 48000u);
  EXPECT_EQ(infos[0].channels, 2u);
  EXPECT_EQ(infos[0].framesPerPacket, 480u);
  EXPECT_EQ(infos[0].bitrate, 96000u);
  EXPECT_TRUE(logs.contains(LogCategory::audio, LogLevel::notice,
                            "audio capture started (480 frames/packet, 96000 bit/s)"));
}

TEST_F(AudioCaptureTest, PassesOnTheSoundServersFailureToStart) {
  source->setFailure(
      SoundServerError{SoundServerError::Kind::unreachable, 6, "connection refused"});
  const auto failure = start();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->description(), "connection refused");
  EXPECT_FALSE(capture->isRunning());
  EXPECT_TRUE(sentInfos().empty());
}

TEST_F(AudioCaptureTest, PassesOnAStreamThatFailsToStart) {
  // Has to be set before the start, so that the stream opens but does not report yet. The test
  // then uses startLater(), because start() would wait for an outcome that only the ready() call
  // below brings.
  source->readyAtOnce = false;
  auto outcome = startLater();
  source->opened()->ready(SoundServerError{SoundServerError::Kind::unreachable, 5, "no source"});
  ASSERT_EQ(outcome.wait_for(kCapturePatience), std::future_status::ready);
  const auto failure = outcome.get();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->description(), "no source");
  EXPECT_FALSE(capture->isRunning());
}

TEST_F(AudioCaptureTest, GroupsPacketsInTwosNumberedBySequenceAndSampleClock) {
  ASSERT_FALSE(start());
  // `seq` counts packets, not frames: the first frame carries packets 0 and 1, so the second has
  // seq 2 and first sample 2 × 480 = 960. The odd third packet goes out alone instead of waiting
  // for a partner.
  deliver(sound(1440));  // three packets of 480 frames
  const auto frames = sentFrames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].seq, 0u);
  EXPECT_EQ(frames[0].firstSample, 0u);
  EXPECT_TRUE(frames[0].discontinuity);
  EXPECT_EQ(frames[0].packets.size(), 2u);
  EXPECT_EQ(frames[1].seq, 2u);
  EXPECT_EQ(frames[1].firstSample, 960u);
  EXPECT_FALSE(frames[1].discontinuity);
  EXPECT_EQ(frames[1].packets.size(), 1u);
  EXPECT_THAT(bitrates, ElementsAre(96000, 96000));
  const auto counters = capture->counters();
  EXPECT_EQ(counters.buffers, 1u);
  EXPECT_EQ(counters.lastBufferFrames, 1440u);
  EXPECT_EQ(counters.packets, 3u);
}

TEST_F(AudioCaptureTest, MarksTheFrameAfterADroppedOneAsFollowingAGap) {
  ASSERT_FALSE(start());
  deliver(sound(960));
  acceptFrames = false;
  // The refused frame holds packets 2 and 3, samples 960 to 1919. Its numbers are not given out
  // again, so the next frame has seq 4 and first sample 1920. The gap is marked on that frame
  // alone.
  deliver(sound(960));
  acceptFrames = true;
  deliver(sound(480));
  deliver(sound(480));
  const auto frames = sentFrames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_FALSE(frames[1].discontinuity);  // the dropped one
  EXPECT_EQ(frames[2].seq, 4u);
  EXPECT_EQ(frames[2].firstSample, 1920u);
  EXPECT_TRUE(frames[2].discontinuity);
  EXPECT_FALSE(frames[3].discontinuity);
}

TEST_F(AudioCaptureTest, WithholdsLongSilenceAndSkipsItsTimeOnTheClock) {
  ASSERT_FALSE(start());
  deliver(sound(480));
  // Each quiet buffer lasts 0.1 s. The first two are still sent, the third completes 0.3 s and is
  // withheld, and so is the fourth: four quiet buffers, two skipped.
  deliver(quiet(4800));
  deliver(quiet(4800));
  deliver(quiet(4800));  // completes 0.3 s: withheld
  deliver(quiet(4800));
  // Taken after the silence, because its first two buffers still produced frames; this index is
  // the first frame of the returning sound.
  const auto beforeSound = sentFrames().size();
  deliver(sound(960));
  const auto frames = sentFrames();
  ASSERT_GT(frames.size(), beforeSound);
  const auto& resumed = frames[beforeSound];
  EXPECT_TRUE(resumed.discontinuity);
  // The clock jumps to where the captured sound stands: 480 + 4 × 4800 frames in.
  EXPECT_EQ(resumed.firstSample, 480u + 4 * 4800u);
  const auto counters = capture->counters();
  EXPECT_EQ(counters.quietBuffers, 4u);
  EXPECT_EQ(counters.skippedBuffers, 2u);
}

TEST_F(AudioCaptureTest, CountsBuffersThatAreNotFloatAsLoud) {
  ASSERT_FALSE(start());
  deliver(quiet(14400));  // withheld
  const auto before = sentFrames().size();
  PcmBuffer shorts;
  shorts.format = PcmFormat{48000, 2, PcmFormat::Sample::int16};
  // All samples are zero, yet the buffer ends the withholding, as only float buffers are examined
  // for silence. The skipped count therefore stays at the one buffer before it.
  shorts.shorts.assign(960 * 2, 0);
  deliver(shorts);
  const auto frames = sentFrames();
  ASSERT_GT(frames.size(), before);
  EXPECT_TRUE(frames[before].discontinuity);
  EXPECT_EQ(capture->counters().skippedBuffers, 1u);
}

TEST_F(AudioCaptureTest, DropsBuffersThatCannotBePlacedOnTheClock) {
  ASSERT_FALSE(start());
  // These rates give no usable length in 48 kHz units: zero, negative, absurdly small or large, or
  // not finite. Such a buffer leaves no trace, neither in the counters nor on the clock, and the
  // run goes on: the next good buffer still begins at sample 0.
  for (const double rate : {0.0, -48000.0, 1e-300, 1e12, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()}) {
    auto buffer = sound(480);
    buffer.format.sampleRate = rate;
    deliver(buffer);
  }
  EXPECT_EQ(deliveries, 0);
  EXPECT_EQ(capture->counters(), AudioCapture::Counters{});
  deliver(sound(480));
  EXPECT_EQ(deliveries, 1);
  ASSERT_EQ(sentFrames().size(), 1u);
  EXPECT_EQ(sentFrames()[0].firstSample, 0u);
}

TEST_F(AudioCaptureTest, PlacesBuffersOfOtherRatesOnTheClockIn48kHzUnits) {
  ASSERT_FALSE(start());
  auto slow = sound(441);
  slow.format.sampleRate = 44100;  // 441 frames are 480 at 48 kHz
  deliver(slow);
  // Long enough to be withheld whole, so the clock must jump for the next sound. Counting the
  // first buffer as 441 units instead of 480 would put that sound at 14,841 and not at 14,880.
  deliver(quiet(14400));
  deliver(sound(480));
  const auto frames = sentFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().firstSample, 480u + 14400u);
}

TEST_F(AudioCaptureTest, SaysOncePerStartThatSoundArrives) {
  ASSERT_FALSE(start());
  // A buffer without samples does not count as sound arriving, so the notice is still to come.
  deliver(PcmBuffer{PcmFormat{48000, 2, PcmFormat::Sample::float32}, {}, {}});  // holds nothing
  EXPECT_EQ(deliveries, 0);
  deliver(sound(480));
  deliver(sound(480));
  EXPECT_EQ(deliveries, 1);
  // A second start without a stop between them is enough to make the notice due again.
  ASSERT_FALSE(start());
  deliver(sound(480));
  EXPECT_EQ(deliveries, 2);
}

TEST_F(AudioCaptureTest, ARestartContinuesTheNumberingAndKeepsTheStreamOpen) {
  ASSERT_FALSE(start());
  deliver(sound(960));
  // Too short a silence to be withheld: it becomes packet 2 at sample 960, which is why the
  // restarted run goes on with seq 3 at 1440.
  deliver(quiet(480));
  ASSERT_FALSE(start(64000));
  EXPECT_EQ(source->opens(), 1u);
  deliver(sound(480));
  const auto frames = sentFrames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].seq, 3u);
  EXPECT_EQ(frames[2].firstSample, 1440u);
  EXPECT_TRUE(frames[2].discontinuity);
  const auto infos = sentInfos();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[1].bitrate, 64000u);
}

TEST_F(AudioCaptureTest, AfterStopNothingOfTheRunArrives) {
  ASSERT_FALSE(start());
  deliver(sound(480));
  capture->stop();
  EXPECT_FALSE(capture->isRunning());
  // The fake stream can still deliver after the stop. The buffer reaches neither the callbacks nor
  // the counters, which keep the value of the ended run.
  deliver(sound(960));
  EXPECT_EQ(sentFrames().size(), 1u);
  EXPECT_EQ(capture->counters().buffers, 1u);
}

TEST_F(AudioCaptureTest, AStopWhileTheStreamStartsEndsThatStartQuietly) {
  source->readyAtOnce = false;
  auto outcome = startLater();
  auto stream = source->opened();
  ASSERT_NE(stream, nullptr);
  // The start attaches its run, then waits for the stream.
  const auto deadline = std::chrono::steady_clock::now() + kCapturePatience;
  // Stopping before the run is attached would find nothing to stop and test another case. The
  // deadline keeps a start that never attaches from looping for ever.
  while (!capture->isRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(capture->isRunning());
  capture->stop();
  stream->ready();
  ASSERT_EQ(outcome.wait_for(kCapturePatience), std::future_status::ready);
  // A stop is not an error: the start still reports its outcome, without a failure, and no format
  // is announced.
  EXPECT_FALSE(outcome.get());
  settle();
  EXPECT_TRUE(sentInfos().empty());
  EXPECT_FALSE(capture->isRunning());
}

TEST_F(AudioCaptureTest, ReportsAStreamThatStopsOnItsOwnAndOpensANewOneNextTime) {
  test::LogCapture logs;
  ASSERT_FALSE(start());
  // Kept so that the test can deliver through the ended stream later, when deliver() already
  // addresses the new one.
  auto first = source->opened();
  first->end(SoundServerError{SoundServerError::Kind::unreachable, 4, "connection terminated"});
  settle();
  EXPECT_FALSE(capture->isRunning());
  EXPECT_THAT(errors, ElementsAre("connection terminated"));
  EXPECT_TRUE(logs.contains(LogCategory::audio, LogLevel::error,
                            "audio capture stopped: connection terminated"));

  ASSERT_FALSE(start());
  EXPECT_EQ(source->opens(), 2u);
  first->deliver(sound(960));  // late sound of the old stream
  settle();
  EXPECT_TRUE(sentFrames().empty());
  deliver(sound(480));
  EXPECT_EQ(sentFrames().size(), 1u);
}

TEST_F(AudioCaptureTest, ABitRateThatSnapsToTheSameRateChangesNothing) {
  ASSERT_FALSE(start(64000));
  deliver(sound(480));
  // The rate in use is unchanged, so no new format is announced and the sound continues without a
  // gap mark.
  capture->setBitrate(79999);  // snaps to 64,000 again
  deliver(sound(480));
  EXPECT_EQ(sentInfos().size(), 1u);
  EXPECT_FALSE(sentFrames().back().discontinuity);

  capture->setBitrate(96000);
  deliver(sound(480));
  const auto infos = sentInfos();
  ASSERT_EQ(infos.size(), 2u);
  EXPECT_EQ(infos[1].bitrate, 96000u);
  const auto frames = sentFrames();
  EXPECT_TRUE(frames.back().discontinuity);
  // Two buffers of 480 frames came before. The change of rate marks a discontinuity but loses no
  // time on the clock.
  EXPECT_EQ(frames.back().firstSample, 960u);
  EXPECT_EQ(bitrates.back(), 96000);
}

TEST_F(AudioCaptureTest, IgnoresABitRateChangeWhileStopped) {
  capture->setBitrate(64000);
  settle();
  EXPECT_TRUE(sentInfos().empty());
}

}  // namespace
}  // namespace orva
