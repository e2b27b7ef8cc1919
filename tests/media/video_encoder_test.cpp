// The encoder's own rules (the attempt walk, the encoder thread, bit-rate changes, dropping the
// session) over scripted sessions; video_encoder_libav_test.cpp runs the real encoders.
#include "media/video_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/bitrate_reopen_policy.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

using testing::ElementsAre;
using Attempt = VideoEncoder::Attempt;
using Hardware = VideoEncoder::Attempt::Hardware;
using video::Engine;
using video::SessionSpec;

constexpr std::int32_t kNoDevice = -19;  // what opening fails with where no hardware exists
// A second failure code, distinct from kNoDevice, so a test can tell which of several failed
// attempts supplied the reported status.
constexpr std::int32_t kRefused = -22;
// Upper limit on real-time waits. Waits end as soon as their condition holds, so a passing run
// never spends it; a stuck encoder fails the test instead of hanging it.
constexpr auto kEncoderPatience = std::chrono::seconds(10);

// What every scripted session did, readable from the test's thread.
struct SessionLog {
  // Taken both by sessions, on the encoder's thread, and by the test. std::mutex is not recursive,
  // so code already holding it must not destroy a session, whose destructor takes it too.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<SessionSpec> opened;
  std::vector<std::int64_t> liveRates;  // setBitrate calls the session took
  std::vector<bool> forced;             // forceKeyframe of each encode
  // Sessions destroyed so far, counted by the destructor. A failed opening makes no session and so
  // adds nothing here.
  int closed = 0;
  // While set, encode() waits for it to clear: a picture stays inside the encoder.
  bool holdEncode = false;
  // Set by the first encode() and never cleared, so it says that some picture has got inside, not
  // that one is inside now.
  bool encodeEntered = false;
};

// A session that hands each picture out at once as one slice NAL unit, a key frame when asked.
class ScriptedSession final : public video::CodecSession {
 public:
  // Copied into the session when it opens; a test has to set the opener's script before making the
  // encoder.
  struct Script {
    bool hardware = false;
    bool liveBitrate = true;
    std::int32_t encodeStatus = 0;
    bool holdsOnePicture = false;  // outputs each picture only when the next one comes in
  };

  // The log is shared, not borrowed, because the destructor still writes to it and a session may
  // be destroyed after other users have let go.
  ScriptedSession(std::shared_ptr<SessionLog> log, Script script)
      : log_(std::move(log)), script_(script) {}
  ~ScriptedSession() override {
    std::lock_guard guard(log_->lock);
    ++log_->closed;
    log_->changed.notify_all();
  }

  std::int32_t encode(const std::shared_ptr<const VideoPicture>&, bool forceKeyframe,
                      std::int64_t presentationMicros, std::vector<EncodedSample>& out) override {
    {
      // A unique_lock because the wait below has to release the mutex. That lets the test read the
      // log and clear holdEncode while the picture is held here.
      std::unique_lock guard(log_->lock);
      // Recorded before the wait and before a scripted error, so a held or failed picture still
      // counts as one that reached the session.
      log_->forced.push_back(forceKeyframe);
      log_->encodeEntered = true;
      log_->changed.notify_all();
      log_->changed.wait(guard, [&] { return !log_->holdEncode; });
    }
    if (script_.encodeStatus != 0) return script_.encodeStatus;
    // One picture of delay: the first call returns 0 with no output, the second puts out the first
    // picture's sample with that picture's own time and key-frame flag. held_ is read before it is
    // overwritten, or the earlier picture would be lost.
    if (script_.holdsOnePicture) {
      if (held_) out.push_back(sample(held_->first, held_->second));
      held_ = std::pair{presentationMicros, forceKeyframe};
      return 0;
    }
    out.push_back(sample(presentationMicros, forceKeyframe));
    return 0;
  }

  // Hands out the picture still waiting for a successor. Clearing held_ afterwards means a second
  // drain adds nothing.
  void drain(std::vector<EncodedSample>& out) override {
    if (held_) out.push_back(sample(held_->first, held_->second));
    held_.reset();
  }

  bool setBitrate(std::int64_t bitsPerSecond) override {
    // Refusing before anything is logged keeps liveRates to the changes the session accepted, and
    // leaves the encoder to reopen if it wants the new rate.
    if (!script_.liveBitrate) return false;
    std::lock_guard guard(log_->lock);
    log_->liveRates.push_back(bitsPerSecond);
    return true;
  }

  bool usesHardware() const override { return script_.hardware; }
  std::string_view encoderName() const override { return "scripted"; }

 private:
  static EncodedSample sample(std::int64_t presentation, bool keyframe) {
    // In H.264 the low five bits of the header byte are the unit's type: 0x65 & 0x1F is 5, an IDR
    // slice, and 0x41 & 0x1F is 1, a non-IDR slice.
    const std::uint8_t header = keyframe ? 0x65 : 0x41;  // an IDR slice or another slice
    // The unit views point into this buffer, so the shared pointer goes into the sample together
    // with them.
    auto bytes = std::make_shared<Bytes>(Bytes{header, 0x9A});
    const std::vector<ByteView> units = {*bytes};
    return EncodedSample(bytes, units, keyframe, nullptr, presentation);
  }

  std::shared_ptr<SessionLog> log_;
  Script script_;
  // Presentation time and key-frame flag of the picture waiting for the next one. Used only with
  // holdsOnePicture; empty before the first encode() and after drain().
  std::optional<std::pair<std::int64_t, bool>> held_;
};

// Opens scripted sessions: software always, hardware only for the codecs listed, and records
// every spec it was asked for.
struct ScriptedOpener {
  std::shared_ptr<SessionLog> log = std::make_shared<SessionLog>();
  // Empty by default, which makes every hardware opening fail with kNoDevice.
  std::vector<video::Codec> hardwareCodecs;
  ScriptedSession::Script script;
  std::int32_t softwareStatus = 0;  // non-zero: software fails too
  // How many openings after the first are refused, counted down with each refusal. The first
  // opening is exempt, so an encoder can be made and then fail to reopen.
  int reopenFailuresLeft = 0;

  video::SessionOpener opener() {
    // The lambda captures this, so the ScriptedOpener has to outlive any encoder that keeps the
    // opener for reopening.
    return [this](const SessionSpec& spec) -> video::OpenResult {
      std::lock_guard guard(log->lock);
      // Logged before any refusal, so opened() lists failed attempts as well as successful ones.
      log->opened.push_back(spec);
      const bool hardware = spec.engine == Engine::hardware;
      if (hardware && std::find(hardwareCodecs.begin(), hardwareCodecs.end(), spec.codec) ==
                          hardwareCodecs.end()) {
        return kNoDevice;
      }
      if (!hardware && softwareStatus != 0) return softwareStatus;
      // The current spec is already in the list, so a size of 1 means the first opening and
      // anything larger a later one.
      if (log->opened.size() > 1 && reopenFailuresLeft > 0) {
        --reopenFailuresLeft;
        return kRefused;
      }
      // Works on a copy, so marking this session as hardware does not change the script that later
      // openings start from.
      auto script_ = script;
      script_.hardware = hardware;
      return std::make_unique<ScriptedSession>(log, script_);
    };
  }

  // Returns a copy made under the lock, which the caller can then examine while the encoder's
  // thread goes on opening sessions.
  std::vector<SessionSpec> opened() {
    std::lock_guard guard(log->lock);
    return log->opened;
  }
};

// The size, frame rate and bit rate repeat the ones the tests pass to make(). Specs are compared
// whole, so the two places must change together.
SessionSpec spec(video::Codec codec, Engine engine, bool lowLatency) {
  return {codec, engine, lowLatency, 1280, 720, 60, 8'000'000};
}

// Collects the handler calls of one encoder, in order, from its thread.
struct Outputs {
  // The thread id is kept so that a test can show the handler did not run on the thread that
  // called encode().
  struct Output {
    std::int32_t status;
    VideoEncoder::Sample sample;
    std::thread::id thread;
  };

  // Captures this, so the Outputs object must stay alive until no handler can run any more. One
  // Outputs may serve many pictures, as handlers append in the order they are called.
  VideoEncoder::Handler handler() {
    return [this](std::int32_t status, VideoEncoder::Sample sample) {
      std::lock_guard guard(lock);
      outputs.push_back({status, std::move(sample), std::this_thread::get_id()});
      changed.notify_all();
    };
  }

  // Waits (in real time, briefly) for the encoder thread to have called `count` handlers.
  bool waitFor(std::size_t count) {
    // The condition is checked before sleeping, so handlers that ran earlier are not missed.
    // Returns false if the count is not reached before kEncoderPatience runs out.
    std::unique_lock guard(lock);
    return changed.wait_for(guard, kEncoderPatience, [&] { return outputs.size() >= count; });
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<Output> outputs;
};

// The defaults match the size the tests' encoders are made with; other sizes are for provoking a
// refusal.
VideoEncoder::Picture blankPicture(int width = 1280, int height = 720) {
  return std::make_shared<VideoPicture>(width, height);
}

VideoEncoder::EncoderError creationFailed(std::int32_t status) {
  return {VideoEncoder::EncoderError::Kind::creationFailed, status};
}

// ADD_FAILURE is used because gtest's fatal assertions cannot appear in a function that returns a
// value. The test goes on with a null pointer, so callers follow up with ASSERT_TRUE.
std::unique_ptr<VideoEncoder> madeOrFail(VideoEncoder::MakeResult result) {
  if (auto* error = std::get_if<VideoEncoder::EncoderError>(&result)) {
    ADD_FAILURE() << "creation failed with " << error->status;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<VideoEncoder>>(result));
}

struct AttemptListCase {
  VideoCodec preferred;
  std::vector<Attempt> expected;
};

// The preference decides only the order of the four hardware-required attempts. The two that allow
// software come last, H.264 before HEVC in both cases.
TEST(VideoEncoderAttempts, HardwareFirstPreferredCodecFirstThenSoftwareAllowed) {
  const Attempt h264{VideoCodec::h264, false, Hardware::required};
  const Attempt h264Low{VideoCodec::h264, true, Hardware::required};
  const Attempt hevc{VideoCodec::hevc, false, Hardware::required};
  const Attempt hevcLow{VideoCodec::hevc, true, Hardware::required};
  const Attempt h264Allowed{VideoCodec::h264, false, Hardware::allowed};
  const Attempt hevcAllowed{VideoCodec::hevc, false, Hardware::allowed};
  const std::vector<AttemptListCase> cases = {
      {VideoCodec::h264, {h264, h264Low, hevc, hevcLow, h264Allowed, hevcAllowed}},
      {VideoCodec::hevc, {hevc, hevcLow, h264, h264Low, h264Allowed, hevcAllowed}},
  };
  for (const AttemptListCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.preferred));
    EXPECT_EQ(VideoEncoder::defaultAttempts(c.preferred), c.expected);
    // The hardware list must be exactly the first four entries of the default list, in the same
    // order.
    EXPECT_EQ(VideoEncoder::hardwareAttempts(c.preferred),
              std::vector<Attempt>(c.expected.begin(), c.expected.begin() + 4));
  }
}

// An attempt that allows software tries hardware first and then software. The four
// hardware-required attempts make one opening each and the H.264 fallback makes two, six in all;
// the HEVC fallback is never reached, even when HEVC is preferred.
TEST(VideoEncoderMake, WithoutHardwareEndsAtSoftwareH264WhateverThePhonePrefers) {
  for (const VideoCodec preferred : {VideoCodec::h264, VideoCodec::hevc}) {
    SCOPED_TRACE(static_cast<int>(preferred));
    ScriptedOpener open;
    const auto encoder = madeOrFail(
        VideoEncoder::make(preferred, 1280, 720, 60, 8'000'000, std::nullopt, open.opener()));
    ASSERT_TRUE(encoder);
    EXPECT_EQ(encoder->codec(), VideoCodec::h264);
    EXPECT_TRUE(encoder->flushesEachFrame());
    EXPECT_FALSE(encoder->usesHardware());
    EXPECT_FALSE(encoder->lowLatency());
    const bool hevc = preferred == VideoCodec::hevc;
    const auto preferredCodec = hevc ? video::Codec::hevc : video::Codec::h264;
    const auto otherCodec = hevc ? video::Codec::h264 : video::Codec::hevc;
    EXPECT_THAT(open.opened(), ElementsAre(spec(preferredCodec, Engine::hardware, false),
                                           spec(preferredCodec, Engine::hardware, true),
                                           spec(otherCodec, Engine::hardware, false),
                                           spec(otherCodec, Engine::hardware, true),
                                           spec(video::Codec::h264, Engine::hardware, false),
                                           spec(video::Codec::h264, Engine::software, false)));
  }
}

TEST(VideoEncoderMake, TakesTheFirstHardwareEncoderThatOpens) {
  ScriptedOpener open;
  open.hardwareCodecs = {video::Codec::hevc};
  const auto encoder = madeOrFail(
      VideoEncoder::make(VideoCodec::h264, 1280, 720, 60, 8'000'000, std::nullopt, open.opener()));
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->codec(), VideoCodec::hevc);
  EXPECT_FALSE(encoder->flushesEachFrame());
  EXPECT_TRUE(encoder->usesHardware());
  // Both H.264 hardware attempts, normal and low latency, fail first; the third opening, HEVC
  // without low latency, succeeds and ends the walk.
  EXPECT_EQ(open.opened().size(), 3u);
  EXPECT_EQ(encoder->width(), 1280);
  EXPECT_EQ(encoder->height(), 720);
}

TEST(VideoEncoderMake, NeverOpensOnlySoftwareAndOnlyTheListGiven) {
  ScriptedOpener open;
  // Hardware is on offer for both codecs, so the single software opening below comes from
  // Hardware::never and not from a lack of hardware.
  open.hardwareCodecs = {video::Codec::h264, video::Codec::hevc};
  const auto encoder = madeOrFail(VideoEncoder::make(
      VideoCodec::h264, 1280, 720, 60, 8'000'000,
      std::vector<Attempt>{{VideoCodec::hevc, true, Hardware::never}}, open.opener()));
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->codec(), VideoCodec::hevc);
  EXPECT_TRUE(encoder->lowLatency());
  EXPECT_FALSE(encoder->usesHardware());
  EXPECT_THAT(open.opened(), ElementsAre(spec(video::Codec::hevc, Engine::software, true)));
}

TEST(VideoEncoderMake, FailsWithTheStatusOfTheLastAttempt) {
  ScriptedOpener open;
  // An empty list is not the same as std::nullopt, which selects the default attempts. With
  // nothing to try, the status stays 0 and the opener is not called.
  EXPECT_EQ(std::get<VideoEncoder::EncoderError>(VideoEncoder::make(
                VideoCodec::h264, 1280, 720, 60, 8'000'000, std::vector<Attempt>{}, open.opener())),
            creationFailed(0));
  EXPECT_TRUE(open.opened().empty());

  EXPECT_EQ(std::get<VideoEncoder::EncoderError>(VideoEncoder::make(
                VideoCodec::h264, 1280, 720, 60, 8'000'000,
                VideoEncoder::hardwareAttempts(VideoCodec::h264), open.opener())),
            creationFailed(kNoDevice));

  // In the default walk each hardware opening now gives kNoDevice and each software one kRefused.
  // The last opening is HEVC in software, so kRefused is the status reported.
  open.softwareStatus = kRefused;
  EXPECT_EQ(std::get<VideoEncoder::EncoderError>(VideoEncoder::make(
                VideoCodec::h264, 1280, 720, 60, 8'000'000, std::nullopt, open.opener())),
            creationFailed(kRefused));
}

// The library's encoders are the caller's to pick: without an opener the maker stops, named,
// rather than opening them on its own.
TEST(VideoEncoderMakeDeathTest, RefusesAMissingOpenerByName) {
  // The threadsafe style runs the test afresh in a child process instead of only forking, which
  // matters in a program that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(VideoEncoder::make(VideoCodec::h264, 1280, 720, 60, 8'000'000, std::nullopt, {}),
               "an opener of codec sessions");
}

// Fixture for an encoder that is already running, on one scripted software session and a clock
// moved by hand. Tests adjust open first and then call make(), since the session takes its script
// when it opens.
class VideoEncoderRunning : public testing::Test {
 protected:
  void make() {
    // A single software-only attempt gives exactly one opening, so the rates logged after the
    // first 8,000,000 all come from reopening.
    const std::vector<Attempt> software = {{VideoCodec::h264, false, Hardware::never}};
    encoder = madeOrFail(VideoEncoder::make(VideoCodec::h264, 1280, 720, 60, 8'000'000, software,
                                            open.opener(), clock));
    ASSERT_TRUE(encoder);
  }

  // Encodes one picture and waits for its handler, as the pipeline does.
  void encodeOne(bool forceKeyframe = false) {
    // The count is taken before the picture goes in, so the wait is for this picture's handler. A
    // non-zero status from the session still satisfies it, since that also arrives through the
    // handler.
    const std::size_t before = outputs.outputs.size();
    ASSERT_EQ(encoder->encode(blankPicture(), forceKeyframe, outputs.handler()), 0);
    ASSERT_TRUE(outputs.waitFor(before + 1));
  }

  // The first entry is the original opening; later ones are attempts to reopen, including those
  // that were refused.
  std::vector<std::int64_t> openedRates() {
    std::vector<std::int64_t> rates;
    for (const SessionSpec& opened : open.opened()) rates.push_back(opened.bitrate);
    return rates;
  }

  std::vector<std::int64_t> liveRates() {
    std::lock_guard guard(open.log->lock);
    return open.log->liveRates;
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  ScriptedOpener open;
  Outputs outputs;
  // Declared last so that it is destroyed first: the opener and the handlers it uses point at open
  // and outputs above.
  std::unique_ptr<VideoEncoder> encoder;
};

TEST_F(VideoEncoderRunning, EachPictureComesBackOnceOnTheEncodersThread) {
  make();
  encodeOne(true);
  encodeOne(false);
  ASSERT_EQ(outputs.outputs.size(), 2u);
  for (const auto& output : outputs.outputs) {
    EXPECT_EQ(output.status, 0);
    ASSERT_TRUE(output.sample);
    EXPECT_NE(output.thread, std::this_thread::get_id());
  }
  EXPECT_TRUE(VideoEncoder::isKeyframe(*outputs.outputs[0].sample));
  EXPECT_FALSE(VideoEncoder::isKeyframe(*outputs.outputs[1].sample));
  // The times must strictly increase even though the test does not advance its clock between the
  // two pictures.
  EXPECT_LT(outputs.outputs[0].sample->presentationMicros(),
            outputs.outputs[1].sample->presentationMicros());
}

TEST_F(VideoEncoderRunning, RefusesPicturesOfAnotherSizeAtOnce) {
  make();
  bool called = false;
  const auto handler = [&](std::int32_t, VideoEncoder::Sample) { called = true; };
  // The wrong pictures differ from 1280x720 in one dimension each, so height and width are checked
  // separately. The refusal is encode()'s return value and the handler is not called.
  EXPECT_EQ(encoder->encode(blankPicture(1280, 722), false, handler),
            VideoEncoder::kInvalidPicture);
  EXPECT_EQ(encoder->encode(blankPicture(1282, 720), false, handler),
            VideoEncoder::kInvalidPicture);
  EXPECT_EQ(encoder->encode(nullptr, false, handler), VideoEncoder::kInvalidPicture);
  encodeOne();  // the queue has turned: a refused picture would have been seen by now
  EXPECT_FALSE(called);
  EXPECT_THAT(open.log->forced, ElementsAre(false));
}

// encode() itself still returns 0, as encodeOne() asserts, because the picture was accepted. The
// session's status arrives later with a null sample.
TEST_F(VideoEncoderRunning, AnEncodeErrorComesBackThroughTheHandler) {
  open.script.encodeStatus = kRefused;
  make();
  encodeOne();
  EXPECT_EQ(outputs.outputs[0].status, kRefused);
  EXPECT_FALSE(outputs.outputs[0].sample);
}

TEST_F(VideoEncoderRunning, OutputThatComesLateFindsItsOwnHandler) {
  // Holding a picture makes output lag by one, and refusing live changes makes a new rate require
  // a reopening; the test needs both.
  open.script.holdsOnePicture = true;
  open.script.liveBitrate = false;
  make();
  ASSERT_EQ(encoder->encode(blankPicture(), true, outputs.handler()), 0);
  ASSERT_EQ(encoder->encode(blankPicture(), false, outputs.handler()), 0);
  ASSERT_TRUE(outputs.waitFor(1));
  ASSERT_TRUE(outputs.outputs[0].sample);
  EXPECT_TRUE(outputs.outputs[0].sample->keyframe()) << "the first picture's output";

  // A bit-rate change that reopens the encoder takes out what the old one held.
  clock->advance(BitrateReopenPolicy::kMinimumSpacing);
  encoder->setBitrate(4'000'000);
  // Halving the rate after the minimum spacing makes this third picture trigger the reopening. The
  // old session is drained and gives up the second picture, while the third stays held in the new
  // one, so two outputs are expected and not three.
  ASSERT_EQ(encoder->encode(blankPicture(), false, outputs.handler()), 0);
  EXPECT_TRUE(outputs.waitFor(2));
  EXPECT_FALSE(outputs.outputs[1].sample->keyframe());
}

TEST_F(VideoEncoderRunning, ALiveBitrateChangeGoesStraightToTheSession) {
  make();
  encoder->setBitrate(6'000'000);
  // Repeating the current rate must not reach the session again, so three calls leave two entries.
  // The step to 6,600,000 is only a tenth up, yet it goes through: the one-fifth threshold does
  // not apply to live changes.
  encoder->setBitrate(6'000'000);
  encoder->setBitrate(6'600'000);
  encodeOne();
  EXPECT_THAT(liveRates(), ElementsAre(6'000'000, 6'600'000));
  EXPECT_EQ(open.opened().size(), 1u) << "never reopened";
}

struct RateStep {
  Duration after;  // since the step before (or the opening)
  std::int64_t bitrate;
  // Whether the picture encoded right after the rate change asks for a key frame, which lets a
  // waiting change in regardless of its size or the time passed.
  bool forceKeyframeAfter;
};

struct RateChangesCase {
  std::string name;
  std::vector<RateStep> steps;
  std::vector<std::int64_t> opened;  // the rates the encoder was opened (and reopened) with
};

TEST(VideoEncoderReopening, ReopensForAFifthOrMoreAtMostEveryTwoSecondsOrAtAKeyFrame) {
  // Changes are measured against the running rate, not the last one asked for: 8,800,000 is 10%
  // above 8,000,000 and waits, then 9,680,000 is 21% above it and reopens. In the four cuts the
  // clock reads 0.5, 1, 1.5 and 2 s, so only the last picture may reopen, with the newest rate,
  // 3,375,000. Exactly two seconds is enough.
  const std::vector<RateChangesCase> cases = {
      {"a quarter down", {{2s, 6'000'000, false}}, {8'000'000, 6'000'000}},
      {"a tenth up waits", {{2s, 8'800'000, false}}, {8'000'000}},
      {"two tenths up add up",
       {{2s, 8'800'000, false}, {0s, 9'680'000, false}},
       {8'000'000, 9'680'000}},
      {"a waiting change goes in with a key frame",
       {{0s, 8'800'000, true}},
       {8'000'000, 8'800'000}},
      {"back to the running rate", {{2s, 8'800'000, false}, {0s, 8'000'000, true}}, {8'000'000}},
      {"cuts in the first two seconds wait; the last goes in with the first picture after",
       {{500ms, 6'000'000, false},
        {500ms, 4'500'000, false},
        {500ms, 3'375'000, false},
        {500ms, 3'375'000, false}},
       {8'000'000, 3'375'000}},
      {"the next reopening waits two seconds after the last",
       {{2s, 6'000'000, false}, {1s, 4'500'000, false}, {1s, 4'500'000, false}},
       {8'000'000, 6'000'000, 4'500'000}},
  };
  for (const RateChangesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto clock = std::make_shared<test::ManualClock>();
    ScriptedOpener open;
    // Refusing live changes is what sends each new rate through the reopening rules.
    open.script.liveBitrate = false;
    Outputs outputs;
    const auto encoder = madeOrFail(VideoEncoder::make(
        VideoCodec::hevc, 1280, 720, 60, 8'000'000,
        std::vector<Attempt>{{VideoCodec::hevc, false, Hardware::never}}, open.opener(), clock));
    ASSERT_TRUE(encoder);
    std::size_t expectedOutputs = 0;
    for (const RateStep& step : c.steps) {
      clock->advance(step.after);
      encoder->setBitrate(step.bitrate);
      ASSERT_EQ(encoder->encode(blankPicture(), step.forceKeyframeAfter, outputs.handler()), 0);
      // Waiting before the next step keeps the clock from moving while the encoder's thread may
      // still be deciding about this picture.
      ASSERT_TRUE(outputs.waitFor(++expectedOutputs));
    }
    std::vector<std::int64_t> rates;
    for (const SessionSpec& opened : open.opened()) rates.push_back(opened.bitrate);
    EXPECT_EQ(rates, c.opened);
    // Each reopening destroys the session it replaces, and the last one is still running here, so
    // closed is one less than the number opened.
    EXPECT_EQ(open.log->closed, static_cast<int>(c.opened.size()) - 1) << "old sessions closed";
  }
}

// The refused rate appears among the openings although the old session carries on and encodes the
// picture with status 0.
TEST_F(VideoEncoderRunning, AFailedReopenKeepsTheRunningEncoder) {
  open.script.liveBitrate = false;
  open.reopenFailuresLeft = 1;
  make();
  clock->advance(BitrateReopenPolicy::kMinimumSpacing);
  encoder->setBitrate(4'000'000);
  encodeOne();
  EXPECT_EQ(outputs.outputs[0].status, 0);
  EXPECT_THAT(openedRates(), ElementsAre(8'000'000, 4'000'000));
  // 3,000,000 is far below the running 8,000,000, but no time has passed since the failed attempt.
  // That attempt counts for the spacing too, otherwise each picture would try to reopen again.
  encoder->setBitrate(3'000'000);
  encodeOne();
  EXPECT_THAT(openedRates(), ElementsAre(8'000'000, 4'000'000)) << "not tried with every picture";
  clock->advance(BitrateReopenPolicy::kMinimumSpacing);  // tried again when its turn comes
  // No new setBitrate() is needed: the waiting rate is remembered, and the next picture after the
  // spacing brings it in. The newest rate, 3,000,000, is used, not the refused 4,000,000.
  encodeOne();
  EXPECT_THAT(openedRates(), ElementsAre(8'000'000, 4'000'000, 3'000'000));
}

TEST_F(VideoEncoderRunning, AfterInvalidationNothingIsEncodedAndNoHandlerRuns) {
  make();
  {
    std::lock_guard guard(open.log->lock);
    // Keeps the first picture inside the session, so the second one has to stay queued behind it
    // when the encoder is invalidated.
    open.log->holdEncode = true;
  }
  ASSERT_EQ(encoder->encode(blankPicture(), true, outputs.handler()), 0);
  {
    std::unique_lock guard(open.log->lock);
    // Without this wait invalidate() could come before the first picture reached the session; it
    // might then be thrown away too, and the log of forced flags would be empty.
    ASSERT_TRUE(open.log->changed.wait_for(guard, kEncoderPatience,
                                           [&] { return open.log->encodeEntered; }));
  }
  bool queuedHandlerRan = false;
  ASSERT_EQ(encoder->encode(blankPicture(), false,
                            [&](std::int32_t, VideoEncoder::Sample) { queuedHandlerRan = true; }),
            0);

  encoder->invalidate();
  EXPECT_FALSE(encoder->usesHardware());
  EXPECT_EQ(encoder->encode(blankPicture(), false, outputs.handler()),
            VideoEncoder::kInvalidSession);
  encoder->setBitrate(2'000'000);  // ignored
  {
    std::lock_guard guard(open.log->lock);
    // Has to be cleared before the encoder is destroyed: the destructor waits for the encoder's
    // thread, which is itself waiting for this flag.
    open.log->holdEncode = false;
    open.log->changed.notify_all();
  }
  encoder.reset();  // waits for the encoder's thread
  EXPECT_FALSE(queuedHandlerRan) << "a picture still queued is thrown away";
  EXPECT_EQ(open.log->closed, 1);
  EXPECT_THAT(open.log->forced, ElementsAre(true)) << "only the picture already inside";
  EXPECT_THAT(openedRates(), ElementsAre(8'000'000));
}

TEST(VideoEncoderParameterSets, TakesTheCodecsParameterSetsFromTheFormatInOrder) {
  // In HEVC the unit type is the first byte shifted right by one, masked to six bits: 0x40 gives
  // 32 (VPS), 0x42 gives 33 (SPS), 0x44 gives 34 (PPS) and 0x4E gives 39, an SEI unit.
  const Bytes vps = {0x40, 0x01, 0x0C};
  const Bytes sps = {0x42, 0x01, 0x01};
  const Bytes pps = {0x44, 0x01, 0xC1};
  const Bytes sei = {0x4E, 0x01, 0x05};
  // The SEI unit and the empty entry sit between the real sets, so the result shows that both are
  // skipped and the order of the rest is kept.
  auto format = std::make_shared<const EncodedSample::ParameterSets>(
      EncodedSample::ParameterSets{vps, sei, sps, Bytes{}, pps});
  auto storage = std::make_shared<Bytes>(Bytes{0x26, 0x01});
  const EncodedSample sample(storage, {ByteView(*storage)}, true, format, 0);

  EXPECT_THAT(VideoEncoder::parameterSets(sample, VideoCodec::hevc), ElementsAre(vps, sps, pps));
  // Read as H.264, the same first bytes give types 0, 14, 2 and 4 from their low five bits, and
  // neither 7 (SPS) nor 8 (PPS) is among them.
  EXPECT_TRUE(VideoEncoder::parameterSets(sample, VideoCodec::h264).empty())
      << "no H.264 SPS or PPS among them";

  // A sample without a format gives an empty list, even if it is a key frame.
  const EncodedSample formatless(storage, {ByteView(*storage)}, true, nullptr, 0);
  EXPECT_TRUE(VideoEncoder::parameterSets(formatless, VideoCodec::hevc).empty());
}

}  // namespace
}  // namespace orva
