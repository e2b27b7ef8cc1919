// The stream pipeline over a stand-in screen and stand-in encoder sessions, in virtual time: the
// flow gate, key frames, refinements, stills, restarts, the tick and encoder failures.
// stream_pipeline_x11_test.cpp streams a real X display through the real encoder.
#include "media/stream_pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "phone/host_message_decoder.h"
#include "protocol/video_frame.h"
#include "support/log_capture.h"
#include "support/manual_clock.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;
using Config = StreamPipeline::Config;
using StartError = StreamPipeline::StartError;
using video::Engine;
using video::SessionSpec;

// A limit in real time for results of the encoder's thread. It only matters when a test is
// failing, because waiting stops as soon as the condition holds.
constexpr auto kPipelinePatience = 10s;
constexpr std::int32_t kNoEncoderDevice = -19;  // opening an encoder where there is none
constexpr std::int32_t kEncodeFailed = -5;      // an encoder that fails a picture
// Tests number their own pictures far below this, so an encoded 200 shows that the picture came
// from captureStill().
constexpr int kStillTag = 200;                  // the picture a still shows when none was set
constexpr std::size_t kPayloadBytes = 1250;
constexpr Duration kFrame60 = Duration(1s) / 60;
// The content of these two sets is not interpreted here. The fake encoder attaches them to key
// frames, and the tests check that they reach the phone unchanged.
const Bytes kSps = {0x67, 0x42, 0xC0, 0x1F};
const Bytes kPps = {0x68, 0xCE, 0x3C, 0x80};
// Korean for "could not rebuild the video encoder". It has to match the text the pipeline hands to
// onError letter for letter.
const char* const kRebuildFailed = "영상 인코더를 다시 만들지 못했습니다.";

// A picture the stand-in encoder recognises by the first byte of its luma.
ScreenSource::Picture picture(int tag, int width = 640, int height = 360) {
  // Only the first luma byte is set, since nothing here looks at the rest of the picture. The tag
  // is cut to one byte, so tags have to stay within 0 to 255 to remain distinct. The default size
  // is that of kDisplay.
  auto made = std::make_shared<VideoPicture>(width, height);
  made->plane(0)[0] = static_cast<std::uint8_t>(tag);
  return made;
}

// Everything the stand-ins and the pipeline's callbacks see, behind one lock, so the test's
// thread can wait for what the pipeline's queue and the encoder's thread do.
struct Record {
  // The lock is not recursive. Code that runs under it, such as the functions given to locked()
  // and waitUntil(), has to use the Record it is passed and must not call fixture helpers that
  // lock again.
  std::mutex lock;
  // Serves both directions: the callbacks and the encoder's thread wake a waiting test with it,
  // and release() wakes an encoder that is held inside a picture.
  std::condition_variable changed;

  // The screen: what the next looks give (unchanged when nothing is listed) and what a still
  // shows.
  std::deque<ScreenSource::Look> upcoming;
  // What captureStill() returns. It is set by show() together with the next look, but unlike a
  // look it is not used up.
  ScreenSource::Picture current;
  std::optional<ScreenSource::Failure> openFailure;
  std::vector<ScreenSource::Request> opened;
  int looks = 0;
  int stills = 0;
  // Whether the screen says when it may have changed, and the pipeline's wait for that.
  bool tellsNews = false;
  // Empty unless the pipeline is waiting for news, so the tests read it as the sign that capture
  // is napping.
  std::function<void()> news;
  std::shared_ptr<SerialQueue> newsQueue;

  // The encoder library.
  std::vector<SessionSpec> sessions;
  std::set<video::Codec> hardware;
  bool softwareOpens = true;
  int failingSessions = 0;  // the next this many sessions opened fail every picture
  int failingPictures = 0;  // the next this many pictures fail, in whichever session
  int keepingSessions = 0;  // the next this many sessions opened keep every picture unanswered
  bool holding = false;     // pictures wait inside the encoder while set
  struct Encoded {
    int tag;
    bool forced;
    friend bool operator==(const Encoded&, const Encoded&) = default;
  };
  // Listed when a picture enters the encoder, before it is known whether the encoder will fail it,
  // keep it or answer. `forced` is what the pipeline asked for, not whether a key frame came out.
  std::vector<Encoded> encoded;
  int outputsHandedOver = 0;  // outputs whose handler is done: their result is on its way

  // The pipeline's callbacks.
  std::vector<HostMessage> messages;
  // Sizes of the whole messages as sent, headers included, because the reported bit rate is
  // compared with these and not with the payloads alone.
  std::vector<std::size_t> videoFrameBytes;
  std::vector<std::pair<StatsMessage, std::string>> stats;
  std::vector<std::string> errors;
  std::vector<std::optional<StartError>> starts;
  int stops = 0;
};
using RecordRef = std::shared_ptr<Record>;

// Plays the screen from the Record. Pictures are queued by the test beforehand, so a look returns
// at once and its result depends only on the order of the queue.
class FakeScreenSource final : public ScreenSource {
 public:
  FakeScreenSource(RecordRef record, Request request)
      : record_(std::move(record)), request_(request) {}

  // Each look takes one entry from the queue, so a picture shown once is seen as new once and the
  // looks after it report an unchanged screen.
  Look capture() override {
    std::lock_guard guard(record_->lock);
    ++record_->looks;
    if (record_->upcoming.empty()) return Unchanged{};
    Look look = std::move(record_->upcoming.front());
    record_->upcoming.pop_front();
    return look;
  }

  // Leaves the queue of looks alone, so a still does not swallow a picture that the next look is
  // meant to find.
  Look captureStill() override {
    std::lock_guard guard(record_->lock);
    ++record_->stills;
    record_->changed.notify_all();
    if (record_->current) return record_->current;
    return picture(kStillTag, request_.width, request_.height);
  }

  // Returning false says that this screen cannot announce changes, and the pipeline then has to go
  // on looking at the frame rate. Otherwise the callback is kept until tellNews() posts it or the
  // waiting is stopped.
  bool whenNews(const std::shared_ptr<SerialQueue>& queue, std::function<void()> news) override {
    std::lock_guard guard(record_->lock);
    if (!record_->tellsNews) return false;
    record_->newsQueue = queue;
    record_->news = std::move(news);
    return true;
  }

  void stopWaiting() override {
    std::lock_guard guard(record_->lock);
    record_->news = nullptr;
  }

 private:
  RecordRef record_;
  Request request_;
};

// Hands out each picture at once (once the test lets it go) as one slice marked with the
// session's number (its second byte), a key frame with the parameter sets when asked and, as
// real encoders do, for its first picture; a failing session fails every picture.
class StandInSession final : public video::CodecSession {
 public:
  StandInSession(RecordRef record, bool hardware, bool failing, bool keeping, std::uint8_t number)
      : record_(std::move(record)),
        hardware_(hardware),
        failing_(failing),
        keeping_(keeping),
        number_(number) {}

  // Runs on the encoder's thread. The outcomes are tried in a fixed order: a failing session
  // first, then a keeping one, then a single failing picture, so failingPictures is not used up by
  // sessions that fail or keep everything anyway.
  std::int32_t encode(const std::shared_ptr<const VideoPicture>& picture, bool forceKeyframe,
                      std::int64_t presentationMicros, std::vector<EncodedSample>& out) override {
    std::unique_lock guard(record_->lock);
    // Recorded before the wait below, so waitForEncodes() can return while the picture is still
    // inside the encoder. The tests of a busy or stuck encoder depend on that.
    record_->encoded.push_back({picture->plane(0)[0], forceKeyframe});
    record_->changed.notify_all();
    // Waiting gives the lock up, so the test and the pipeline's callbacks can go on using the
    // Record while this thread is held here.
    record_->changed.wait(guard, [&] { return !record_->holding; });
    if (failing_) return kEncodeFailed;
    if (keeping_) return 0;  // "again": it wants more before anything comes out
    if (record_->failingPictures > 0) {
      --record_->failingPictures;
      return kEncodeFailed;
    }
    // Cleared only when a picture succeeds, so after failures the first picture that does come out
    // is still a key frame.
    const bool first = std::exchange(first_, false);
    out.push_back(sample(forceKeyframe || first, presentationMicros));
    return 0;
  }

  // Gives nothing back, so a picture taken by a keeping session is gone for good, even when the
  // session is drained.
  void drain(std::vector<EncodedSample>&) override {}
  bool setBitrate(std::int64_t) override { return true; }
  bool usesHardware() const override { return hardware_; }
  std::string_view encoderName() const override { return "stand-in"; }

 private:
  // The sample's bytes go when the pipeline's handler is done with them.
  EncodedSample sample(bool keyframe, std::int64_t presentation) const {
    // The phone's payload puts a four-byte length in front of the slice, so these two bytes arrive
    // at index 4 and 5. That is why the tests read the session's number at index 5.
    auto* bytes = new Bytes(kPayloadBytes, 0x5A);
    (*bytes)[0] = keyframe ? 0x65 : 0x41;  // an IDR slice or another slice
    (*bytes)[1] = number_;
    // The deleter takes the lock that encode() still holds while this sample is built, so the
    // bytes must not be released before encode() has returned. It holds the Record itself, because
    // the session may be gone by the time the last output is released.
    std::shared_ptr<Bytes> storage(bytes, [record = record_](Bytes* gone) {
      delete gone;
      std::lock_guard guard(record->lock);
      ++record->outputsHandedOver;
      record->changed.notify_all();
    });
    auto format = keyframe ? std::make_shared<const EncodedSample::ParameterSets>(
                                 EncodedSample::ParameterSets{kSps, kPps})
                           : nullptr;
    const std::vector<ByteView> units = {ByteView(*storage)};
    return EncodedSample(storage, units, keyframe, std::move(format), presentation);
  }

  RecordRef record_;
  bool hardware_;
  bool failing_;
  bool keeping_;
  std::uint8_t number_;
  bool first_ = true;
};

// Builds the function through which the pipeline opens encoders. Hardware exists only for the
// codecs listed in the Record, so a test can add or withhold it between the start and a rebuild.
video::SessionOpener standInOpener(RecordRef record) {
  return [record](const SessionSpec& spec) -> video::OpenResult {
    std::lock_guard guard(record->lock);
    record->sessions.push_back(spec);
    const bool hardware = spec.engine == Engine::hardware;
    // A refused attempt returns before the counters below are touched, so failingSessions and
    // keepingSessions apply to sessions that really open. With no hardware, the software session
    // gets the fault even though hardware was tried before it.
    if (hardware ? !record->hardware.contains(spec.codec) : !record->softwareOpens) {
      return kNoEncoderDevice;
    }
    const bool failing = record->failingSessions > 0;
    if (failing) --record->failingSessions;
    const bool keeping = record->keepingSessions > 0;
    if (keeping) --record->keepingSessions;
    const auto number = static_cast<std::uint8_t>(record->sessions.size() - 1);
    return std::make_unique<StandInSession>(record, hardware, failing, keeping, number);
  };
}

// The request is noted before a failure is returned, so a test can tell a capture that failed to
// open from one that was not tried.
ScreenSource::Opener fakeScreenOpener(RecordRef record) {
  return [record](const ScreenSource::Request& request) -> ScreenSource::OpenResult {
    std::lock_guard guard(record->lock);
    record->opened.push_back(request);
    if (record->openFailure) return *record->openFailure;
    return std::make_unique<FakeScreenSource>(record, request);
  };
}

CaptureDisplay display(double width, double height,
                       std::optional<std::pair<double, double>> modePixels) {
  CaptureDisplay made;
  made.id = 7;
  made.widthPt = width;
  made.heightPt = height;
  made.modePixels = modePixels;
  // The origin is away from zero on purpose: the test of a plain start compares the whole area, so
  // a pipeline that dropped the position would be noticed.
  made.area = {100, 50, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  return made;
}

// Its pixel size equals that of picture(), so pictures have the size of the stream and scaling
// plays no part in most tests.
const CaptureDisplay kDisplay = display(640, 360, std::pair{640.0, 360.0});
const Config kConfig{7, StreamQuality::balanced, 60, VideoCodec::h264};
constexpr std::int64_t kStartTarget = 8'400'000;  // 70 % of balanced's 12 Mbit/s

// Virtual time moves only when a test advances the clock, while the encoder's thread runs in real
// time. A test therefore waits for an encode before it advances far, or the pipeline would see a
// picture stuck in the encoder.
class StreamPipelineTest : public testing::Test {
 protected:
  test::LogCapture logs;

  void SetUp() override { make(); }

  void TearDown() override {
    // The encoder has to be let go first, as a thread still held inside a picture could not finish
    // and the stop waits for it.
    release();
    if (!pipeline) return;
    pipeline->stop();
    clock->settle();
    pipeline.reset();
  }

  // Builds a new pipeline around the present `record`. A test that replaces `record` has to call
  // this afterwards, because the openers and callbacks keep the Record they were made with. The
  // old pipeline then still writes to the old one and cannot disturb the new counts.
  void make(std::uint32_t firstFrameID = 1) {
    taken = 0;
    StreamPipeline::Components components;
    components.clock = clock;
    components.openScreen = fakeScreenOpener(record);
    components.openEncoder = standInOpener(record);
    components.firstFrameID = firstFrameID;
    pipeline = StreamPipeline::make(std::move(components));
    pipeline->sendMessage = [record = record](Frame frame) {
      // Each message goes through the phone's own decoder, so the tests compare what a phone would
      // read. The assertion leaves only this callback when it fails, and the message is then not
      // recorded.
      auto decoded = phone::decodeHostFrame(frame);
      ASSERT_TRUE(decoded.ok()) << decoded.reason();
      std::lock_guard guard(record->lock);
      if (std::holds_alternative<host::VideoFrameMessage>(decoded.message())) {
        record->videoFrameBytes.push_back(frame.size());
      }
      record->messages.push_back(decoded.message());
      record->changed.notify_all();
    };
    // Read anew on each call, so changing `queued` during a test acts like a connection that backs
    // up or drains.
    pipeline->queuedBytes = [this] { return queued.load(); };
    pipeline->onStats = [record = record](const StatsMessage& stats, const std::string& text) {
      std::lock_guard guard(record->lock);
      record->stats.emplace_back(stats, text);
    };
    pipeline->onError = [record = record](const std::string& text) {
      std::lock_guard guard(record->lock);
      record->errors.push_back(text);
      record->changed.notify_all();
    };
  }

  // Waits, in real time, for the encoder's thread, and lets the pipeline's queue run what it
  // brought; virtual time stands still meanwhile.
  template <class Predicate>
  bool waitUntil(Predicate done) {
    const auto deadline = std::chrono::steady_clock::now() + kPipelinePatience;
    for (;;) {
      // The encoder's thread only posts its result; the pipeline acts on it when its queue runs.
      // This has to happen outside the lock, since the callbacks running here take it themselves.
      clock->settle();
      {
        std::unique_lock guard(record->lock);
        if (done(*record)) break;
        if (std::chrono::steady_clock::now() > deadline) return false;
        // The short limit matters: a result may be waiting on the pipeline's queue without any
        // notification, and only another settle brings it to the Record.
        record->changed.wait_for(guard, 5ms);
      }
    }
    // The condition may have become true halfway through the pipeline's reaction, so the rest of
    // that work is run before the test looks further.
    clock->settle();
    return true;
  }

  template <class F>
  auto locked(F read) {
    // The result is a copy, since a plain `auto` return type drops references, so it can be used
    // after the lock is gone.
    std::lock_guard guard(record->lock);
    return read(*record);
  }

  std::optional<StartError> start(Config config = kConfig, CaptureDisplay shown = kDisplay) {
    // Counting answers rather than looking for one lets a test start again over a running stream
    // and still wait for the answer to this start.
    const std::size_t before = locked([](Record& r) { return r.starts.size(); });
    pipeline->start(config, std::move(shown), [record = record](std::optional<StartError> error) {
      std::lock_guard guard(record->lock);
      record->starts.push_back(std::move(error));
      record->changed.notify_all();
    });
    EXPECT_TRUE(waitUntil([&](Record& r) { return r.starts.size() > before; }));
    return locked([](Record& r) { return r.starts.back(); });
  }

  // Waits for the stop to be reported, so it must not be used while the encoder is held: the stop
  // waits for the picture inside and the report would not come.
  void stop() {
    const int before = locked([](Record& r) { return r.stops; });
    pipeline->stop([record = record] {
      std::lock_guard guard(record->lock);
      ++record->stops;
      record->changed.notify_all();
    });
    EXPECT_TRUE(waitUntil([&](Record& r) { return r.stops > before; }));
  }

  // The next look at the screen finds this picture.
  void show(ScreenSource::Picture shown) {
    // Sets the still as well, so a still taken later shows the newest picture and not kStillTag.
    std::lock_guard guard(record->lock);
    record->current = shown;
    record->upcoming.emplace_back(std::move(shown));
  }
  void show(int tag) { show(picture(tag)); }
  void showFailure(ScreenSource::Failure failure) {
    std::lock_guard guard(record->lock);
    record->upcoming.emplace_back(std::move(failure));
  }

  // The screen's server tells of news, as it does, on the pipeline's queue; false when the
  // pipeline was not waiting for any.
  bool tellNews() {
    // Both are copied out so that the callback runs without the lock, which the pipeline needs
    // when it ends the wait through stopWaiting().
    auto [news, queue] = locked([](Record& r) { return std::pair(r.news, r.newsQueue); });
    if (!news) return false;
    queue->async(news);
    clock->settle();
    return true;
  }

  // How many times capture has looked at the screen.
  int looks() {
    return locked([](Record& r) { return r.looks; });
  }
  // How many times capture looks at the screen over the next `span`.
  int looksOver(Duration span) {
    // The count is exact because the looks run on virtual time: at 60 frames a second, 100 ms hold
    // 6 of them.
    const int before = looks();
    clock->advance(span);
    return looks() - before;
  }

  // From here on a picture that enters an encoder stays there until release(). The encode is still
  // recorded, and the pipeline sees a busy encoder.
  void hold() {
    std::lock_guard guard(record->lock);
    record->holding = true;
  }
  void release() {
    std::lock_guard guard(record->lock);
    record->holding = false;
    record->changed.notify_all();
  }
  // Counts the encodes of the whole Record, failed and kept ones included, so the number asked for
  // is a total and not a number of new ones.
  bool waitForEncodes(std::size_t count) {
    return waitUntil([&](Record& r) { return r.encoded.size() >= count; });
  }
  std::vector<Record::Encoded> encoded() {
    return locked([](Record& r) { return r.encoded; });
  }

  template <class Message>
  std::vector<Message> sent() {
    return locked([](Record& r) {
      std::vector<Message> found;
      for (const auto& message : r.messages) {
        if (const auto* match = std::get_if<Message>(&message)) found.push_back(*match);
      }
      return found;
    });
  }
  std::vector<host::VideoFrameMessage> frames() { return sent<host::VideoFrameMessage>(); }
  bool waitForFrames(std::size_t count) {
    // Counts directly in the Record instead of calling frames(), which would take the lock that
    // waitUntil() already holds.
    return waitUntil([&](Record& r) {
      std::size_t found = 0;
      for (const auto& message : r.messages) {
        found += std::holds_alternative<host::VideoFrameMessage>(message) ? 1 : 0;
      }
      return found >= count;
    });
  }
  // The next frame the test has not looked at yet, acknowledged at once.
  host::VideoFrameMessage nextFrameAcked() {
    // Acknowledges without letting virtual time pass, so the round trip measured is 0 and the
    // frame stops counting as in flight. After a timeout an empty frame is returned, so the test
    // goes on and its own checks fail.
    EXPECT_TRUE(waitForFrames(taken + 1));
    const auto all = frames();
    if (all.size() <= taken) return {};
    const auto& frame = all[taken++];
    pipeline->handleAck(frame.frameID);
    clock->settle();
    return frame;
  }
  // The last picture's two refinements, 220 ms apart, each waited for and acknowledged. The
  // encoder's thread runs in real time: left inside it while virtual time runs on, a refinement
  // would count as kept by a stuck encoder a second later, and the stream would end.
  void refinementsAcked() {
    for (int refinement = 0; refinement < 2; ++refinement) {
      clock->advance(220ms);
      nextFrameAcked();
    }
  }

  // On the same scale as a frame's captureMicros, so the two can be compared directly.
  std::uint64_t nowMicros() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(clock->uptime().time_since_epoch())
            .count());
  }

  std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
  RecordRef record = std::make_shared<Record>();
  std::atomic<std::int64_t> queued{0};
  std::shared_ptr<StreamPipeline> pipeline;
  std::size_t taken = 0;  // frames nextFrameAcked() handed out
};

// Starting and stopping

TEST_F(StreamPipelineTest, TellsThePhoneTheStreamOfTheEncoderActuallyMade) {
  // Asks for id 9, a codec there is no hardware for and 120 frames a second, values that differ
  // from kConfig, so a default slipping into the stream's description would show.
  const Config config{9, StreamQuality::high, 120, VideoCodec::hevc};
  EXPECT_EQ(start(config), std::nullopt);
  // No hardware encoder here: the software H.264 one stands in for the HEVC asked for.
  EXPECT_THAT(
      sent<StreamInfoMessage>(),
      ElementsAre(StreamInfoMessage{9, 640, 360, VideoCodec::h264, StreamQuality::high, 120}));
  // The target is there as soon as the start has answered, before any picture was encoded, and
  // goes back to 0 with the stop.
  EXPECT_EQ(pipeline->targetBitrate(), 17'500'000);
  const auto opened = locked([](Record& r) { return r.opened; });
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].area, kDisplay.area);
  EXPECT_EQ(opened[0].width, 640);
  EXPECT_EQ(opened[0].height, 360);

  stop();
  EXPECT_EQ(pipeline->targetBitrate(), 0);
}

struct StreamSizeCase {
  CaptureDisplay shown;
  StreamQuality quality;
  int width;
  int height;
};

// The side that is not capped is rounded and then taken down to an even number: 1964 × 1280 / 3024
// is 831.3, so 831 and then 830, while 768 × 1280 / 1366 is 719.7, so 720. The 1 by 5000 display
// would shrink to a width of 0, and 2 is the least allowed. Without a mode the size in points is
// used.
TEST_F(StreamPipelineTest, CapsTheLongSideByQualityNeverScalingUpAndKeepsSidesEven) {
  const auto retina = display(1512, 982, std::pair{3024.0, 1964.0});
  const auto fullHD = display(1920, 1080, std::pair{1920.0, 1080.0});
  const std::vector<StreamSizeCase> cases = {
      {retina, StreamQuality::low, 1280, 830},
      {retina, StreamQuality::balanced, 1920, 1246},
      {retina, StreamQuality::high, 2880, 1870},
      {retina, StreamQuality::native, 3024, 1964},
      {fullHD, StreamQuality::high, 1920, 1080},
      {fullHD, StreamQuality::native, 1920, 1080},
      {display(1366, 768, std::nullopt), StreamQuality::low, 1280, 720},  // points, no mode
      {display(1921, 1081, std::nullopt), StreamQuality::native, 1920, 1080},
      {display(1, 5000, std::nullopt), StreamQuality::low, 2, 1280},
  };
  for (const StreamSizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shown.widthPt << "x" << c.shown.heightPt << " quality "
                                    << static_cast<int>(c.quality));
    // The starts follow each other without a stop, so each row also changes the size of a running
    // stream. The screen has to be opened at the same size as the phone was told.
    ASSERT_EQ(start({7, c.quality, 60, VideoCodec::h264}, c.shown), std::nullopt);
    const auto info = sent<StreamInfoMessage>().back();
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    const auto request = locked([](Record& r) { return r.opened.back(); });
    EXPECT_EQ(request.width, c.width);
    EXPECT_EQ(request.height, c.height);
  }
}

// The encoder is opened before the capture. Its failure therefore opens no screen, and a capture
// that fails afterwards has to take the encoder with it.
TEST_F(StreamPipelineTest, AStartThatFailsLeavesNothingRunning) {
  {
    SCOPED_TRACE("no encoder");
    locked([](Record& r) { return r.softwareOpens = false; });
    const auto failure = start();
    ASSERT_TRUE(failure);
    EXPECT_THAT(failure->description, testing::HasSubstr(std::to_string(kNoEncoderDevice)));
    EXPECT_THAT(locked([](Record& r) { return r.opened; }), IsEmpty()) << "capture never opened";
    EXPECT_EQ(pipeline->targetBitrate(), 0);
  }
  {
    SCOPED_TRACE("no capture");
    locked([](Record& r) {
      r.softwareOpens = true;
      r.openFailure = ScreenSource::Failure{true, "display 7 is not on the screen"};
      return 0;
    });
    EXPECT_EQ(start(), StartError{"display 7 is not on the screen"});
    EXPECT_EQ(pipeline->targetBitrate(), 0);
  }
  // Two seconds would cover the still due after 400 ms, the looks and four ticks, so silence here
  // means that no timer of the failed starts is left.
  clock->advance(2s);
  EXPECT_EQ(locked([](Record& r) { return r.looks + r.stills; }), 0);
  EXPECT_THAT(locked([](Record& r) { return r.messages; }), IsEmpty());
}

// Key frames and frame ids

TEST_F(StreamPipelineTest, TheFirstPictureOfEveryStartIsAForcedKeyFrameWithParameterSets) {
  // The picture is shown before the start because the first look comes at once, without the clock
  // moving.
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  const auto first = nextFrameAcked();
  EXPECT_EQ(first.flags, VideoFrame::keyframe);
  EXPECT_THAT(first.parameterSets, ElementsAre(kSps, kPps));
  EXPECT_EQ(first.payload.size(), 4 + kPayloadBytes) << "one length-prefixed slice";

  show(2);
  clock->advance(kFrame60);
  const auto second = nextFrameAcked();
  EXPECT_EQ(second.flags, 0);
  EXPECT_THAT(second.parameterSets, IsEmpty());

  show(3);
  ASSERT_EQ(start(), std::nullopt);
  const auto third = nextFrameAcked();
  EXPECT_EQ(third.flags, VideoFrame::keyframe);
  EXPECT_THAT(third.parameterSets, ElementsAre(kSps, kPps));
  // The fake encoder makes its first picture a key frame in any case, so the flags alone would not
  // prove the request. This shows that the pipeline itself forced one at both starts and not in
  // between.
  EXPECT_THAT(encoded(), ElementsAre(Record::Encoded{1, true}, Record::Encoded{2, false},
                                     Record::Encoded{3, true}));
}

// The ids run through a restart, a stop with a new start, and the wrap from 0xFFFFFFFF to 0. A
// phone that saw an id twice could not tell which frame an acknowledgement means.
TEST_F(StreamPipelineTest, FrameIdsContinueAcrossRestartsAndWrap) {
  make(0xFFFF'FFFE);
  std::vector<std::uint32_t> ids;
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  ids.push_back(nextFrameAcked().frameID);
  show(2);
  ASSERT_EQ(start(), std::nullopt);
  ids.push_back(nextFrameAcked().frameID);
  stop();
  show(3);
  ASSERT_EQ(start(), std::nullopt);
  ids.push_back(nextFrameAcked().frameID);
  show(4);
  clock->advance(kFrame60);
  ids.push_back(nextFrameAcked().frameID);
  EXPECT_THAT(ids, ElementsAre(0xFFFF'FFFEu, 0xFFFF'FFFFu, 0u, 1u));
}

TEST_F(StreamPipelineTest, AKeyFrameRequestReencodesTheLastPictureOrTakesAStill) {
  {
    SCOPED_TRACE("nothing captured yet");
    ASSERT_EQ(start(), std::nullopt);
    // Comes before the 400 ms after which a start takes a still by itself, so the still counted
    // below is due to the request.
    pipeline->requestKeyframe();
    const auto frame = nextFrameAcked();
    EXPECT_EQ(frame.flags, VideoFrame::keyframe);
    EXPECT_THAT(frame.parameterSets, ElementsAre(kSps, kPps));
    EXPECT_EQ(locked([](Record& r) { return r.stills; }), 1);
    EXPECT_EQ(encoded().back(), (Record::Encoded{kStillTag, true}));
  }
  {
    SCOPED_TRACE("a picture to re-encode");
    show(5);
    ASSERT_EQ(start(), std::nullopt);
    EXPECT_EQ(nextFrameAcked().flags, VideoFrame::keyframe);
    // Nothing new was shown, so the pipeline has to have kept picture 5 to encode it again. That
    // avoids another still, and the count stays at the 1 of the first block.
    pipeline->requestKeyframe();
    EXPECT_EQ(nextFrameAcked().flags, VideoFrame::keyframe);
    EXPECT_EQ(encoded().back(), (Record::Encoded{5, true}));
    EXPECT_EQ(locked([](Record& r) { return r.stills; }), 1) << "no second still";
  }
}

TEST_F(StreamPipelineTest, AStartWhoseCaptureShowsNothingForFourHundredMsTakesOneStill) {
  ASSERT_EQ(start(), std::nullopt);
  // One millisecond short of the limit, so both sides of it are checked.
  clock->advance(399ms);
  EXPECT_EQ(locked([](Record& r) { return r.stills; }), 0);
  clock->advance(1ms);
  const auto frame = nextFrameAcked();
  EXPECT_EQ(frame.flags, VideoFrame::keyframe);
  EXPECT_EQ(encoded(), std::vector<Record::Encoded>({{kStillTag, true}}));
  clock->advance(2s);
  EXPECT_EQ(locked([](Record& r) { return r.stills; }), 1);

  show(1);
  ASSERT_EQ(start(), std::nullopt);
  nextFrameAcked();
  clock->advance(1s);
  EXPECT_EQ(locked([](Record& r) { return r.stills; }), 1) << "a start with a picture takes none";
}

// A still screen

TEST_F(StreamPipelineTest, CaptureOfAStillScreenNapsAfterHalfASecondAndWakesAtOnceOnNews) {
  // The nap is possible only on a screen that can announce changes; on others the slow looks could
  // miss one for a tenth of a second.
  locked([](Record& r) { return r.tellsNews = true; });
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  nextFrameAcked();
  const int atStart = looks();
  refinementsAcked();
  clock->advance(60ms);
  // The refinements took 440 ms, and with these 60 ms half a second has passed since the start:
  // 0.5 s at 60 looks a second are 30. The refinements show the old picture again and do not count
  // as a change of the screen.
  EXPECT_EQ(looks() - atStart, 30) << "the frame rate while the screen may still change";
  clock->advance(500ms);
  EXPECT_EQ(looksOver(1s), 10) << "a tenth of a second apart once still";

  const int looks = locked([](Record& r) { return r.looks; });
  ASSERT_TRUE(tellNews());
  // No virtual time passes in tellNews(), so the extra look comes from the news itself and not
  // from a timer.
  EXPECT_EQ(locked([](Record& r) { return r.looks; }), looks + 1) << "news is looked at at once";
  EXPECT_EQ(looksOver(100ms), 6) << "then the frame rate again";
  EXPECT_FALSE(locked([](Record& r) { return static_cast<bool>(r.news); }))
      << "the wait ends with the nap";
}

// A pointer warped by a program is not told: the slow looks find it, and capture wakes.
TEST_F(StreamPipelineTest, ANappingCaptureThatFindsAnUntoldChangeWakesToo) {
  locked([](Record& r) { return r.tellsNews = true; });
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  nextFrameAcked();
  refinementsAcked();
  clock->advance(1s);
  show(2);
  // One look of the nap falls into these 100 ms and finds picture 2, which goes out as an ordinary
  // picture without waiting for any news.
  clock->advance(100ms);
  nextFrameAcked();
  EXPECT_EQ(encoded().back(), (Record::Encoded{2, false}));
  EXPECT_EQ(looksOver(100ms), 6);
  EXPECT_FALSE(locked([](Record& r) { return static_cast<bool>(r.news); }));
}

TEST_F(StreamPipelineTest, AScreenThatCannotTellOfNewsIsLookedAtAtTheFrameRate) {
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  nextFrameAcked();
  refinementsAcked();
  // Far beyond the half second after which a screen with news would nap, so the 60 looks in the
  // next second show that this one does not.
  clock->advance(2s);
  EXPECT_EQ(looksOver(1s), 60);
}

TEST_F(StreamPipelineTest, NewsForAnEndedRunWakesNothing) {
  locked([](Record& r) { return r.tellsNews = true; });
  ASSERT_EQ(start(), std::nullopt);
  // Each run sends a still 400 ms in, waited for: left inside the encoder, it would count as
  // kept by a stuck encoder at the tick of 1.5 s.
  clock->advance(400ms);
  nextFrameAcked();
  clock->advance(1100ms);
  // Copied out before the restart, so it can be run later although the Record then holds the
  // callback of the new run.
  const auto [stale, queue] = locked([](Record& r) { return std::pair(r.news, r.newsQueue); });
  ASSERT_TRUE(stale);

  // At 30 frames a second an awake capture would look 3 times in 100 ms and a napping one once, so
  // the final count tells whether the old callback woke the new run.
  ASSERT_EQ(start(Config{7, StreamQuality::balanced, 30, VideoCodec::h264}), std::nullopt);
  clock->advance(400ms);
  nextFrameAcked();
  clock->advance(1100ms);
  ASSERT_TRUE(locked([](Record& r) { return static_cast<bool>(r.news); })) << "napping again";
  queue->async(stale);
  clock->settle();
  EXPECT_EQ(looksOver(100ms), 1) << "still napping";
}

// Refinements

TEST_F(StreamPipelineTest, AStillScreenGetsItsLastPictureTwiceMoreMarkedAsRefinements) {
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  // The start did not move the clock, so this is also the moment at which the first picture went
  // to the encoder.
  const std::uint64_t shownAt = nowMicros();
  std::vector<host::VideoFrameMessage> got = {nextFrameAcked()};
  clock->advance(220ms);
  got.push_back(nextFrameAcked());
  clock->advance(220ms);
  got.push_back(nextFrameAcked());
  clock->advance(2s);

  ASSERT_EQ(frames().size(), 3u) << "nothing more until the screen changes";
  EXPECT_EQ(got[0].flags, VideoFrame::keyframe);
  EXPECT_EQ(got[1].flags, VideoFrame::refinement);
  EXPECT_EQ(got[2].flags, VideoFrame::refinement);
  // A refinement carries the time at which it was sent to the encoder, not that of the picture it
  // repeats: 220 ms and 440 ms after the first one.
  EXPECT_EQ(got[1].captureMicros - shownAt, 220'000u);
  EXPECT_EQ(got[2].captureMicros - shownAt, 440'000u);
  EXPECT_THAT(encoded(), ElementsAre(Record::Encoded{1, true}, Record::Encoded{1, false},
                                     Record::Encoded{1, false}));
}

TEST_F(StreamPipelineTest, ANewPicturePushesTheRefinementsBack) {
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  nextFrameAcked();
  // The twelfth look falls at 200 ms and the next one at about 216.7 ms, just before the
  // refinement of picture 1 is due at 220 ms.
  clock->advance(200ms);
  show(2);
  clock->advance(kFrame60);  // the new picture arrives before the first refinement was due
  EXPECT_EQ(nextFrameAcked().flags, 0);
  // Counted from picture 2, the refinement is due after 220 ms. One millisecond earlier only the
  // two pictures may have gone out.
  clock->advance(219ms);
  EXPECT_EQ(frames().size(), 2u);
  clock->advance(1ms);
  EXPECT_EQ(nextFrameAcked().flags, VideoFrame::refinement);
  EXPECT_EQ(encoded().back().tag, 2);
}

TEST_F(StreamPipelineTest, ARefinementParkedBehindABusyEncoderGoesOutAsANormalPicture) {
  hold();
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  ASSERT_TRUE(waitForEncodes(1));
  show(2);
  clock->advance(kFrame60);  // parked behind the busy encoder
  // The encoder has now held its picture for about 237 ms, well below the second after which it
  // would count as stuck and be replaced.
  clock->advance(220ms);     // its refinement replaces it there, which is no drop
  release();
  EXPECT_EQ(nextFrameAcked().flags, VideoFrame::keyframe);
  const auto parked = nextFrameAcked();
  EXPECT_EQ(parked.flags, 0) << "a parked picture always goes out as a normal one";
  EXPECT_EQ(encoded().back().tag, 2);
  clock->advance(220ms);
  EXPECT_EQ(nextFrameAcked().flags, VideoFrame::refinement) << "the second refinement";

  clock->advance(1s);
  const auto stats = sent<StatsMessage>();
  ASSERT_FALSE(stats.empty());
  // Picture 2 was replaced in its waiting place by its own refinement. As the phone still gets
  // that image, it is not counted as lost.
  EXPECT_EQ(stats.front().dropped, 0u);
}

// The flow gate

TEST_F(StreamPipelineTest, ThreePicturesWhileTheEncoderIsBusyDropTwoAndOnlyTheThirdIsEncoded) {
  // Picture 10 is inside the encoder and there is one waiting place. Picture 1 takes it, 2
  // replaces 1 and 3 replaces 2: two drops, and the newest picture is the one that goes out.
  hold();
  show(10);
  ASSERT_EQ(start(), std::nullopt);
  ASSERT_TRUE(waitForEncodes(1));
  for (const int tag : {1, 2, 3}) {
    show(tag);
    clock->advance(kFrame60);
  }
  release();
  ASSERT_TRUE(waitForFrames(2));
  EXPECT_THAT(encoded(), ElementsAre(Record::Encoded{10, true}, Record::Encoded{3, false}));
  clock->advance(1s);
  const auto stats = sent<StatsMessage>();
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].dropped, 2u);
}

// Both rows end with three drops but differ in their cause, so a difference in the target can come
// only from the cause.
struct DropCase {
  std::string name;
  bool busyEncoder;
  std::int64_t queuedBytes;
  int laterPictures;  // shown after the one of the start; the first to wait drops nothing
  // After the tick half a second in: three drops caused by the gate lower the target by a
  // quarter; drops behind a busy encoder leave it to rise by a tenth.
  std::int64_t target;
};

TEST_F(StreamPipelineTest, OnlyDropsCausedByTheGateCountForTheBitRate) {
  // With a busy encoder picture 10 is inside it and the first later one waits, so four are needed
  // for three drops. With a backlog picture 10 itself waits, so three are enough. The targets are
  // 8.4 Mbit/s times 1.1, which is 9.24, and times 0.75, which is 6.3.
  const std::vector<DropCase> cases = {
      {"busy encoder", true, 0, 4, 9'240'000},
      {"backlog", false, 3'000'000, 3, 6'300'000},
  };
  for (const DropCase& c : cases) {
    SCOPED_TRACE(c.name);
    record = std::make_shared<Record>();
    make();
    queued = c.queuedBytes;
    if (c.busyEncoder) hold();
    show(10);
    ASSERT_EQ(start(), std::nullopt);
    if (c.busyEncoder) {
      ASSERT_TRUE(waitForEncodes(1));
    }
    for (int tag = 1; tag <= c.laterPictures; ++tag) {
      show(tag);
      clock->advance(kFrame60);
    }
    // Brings the time since the start to exactly half a second, the first tick, whatever number of
    // pictures was shown before.
    clock->advance(500ms - c.laterPictures * kFrame60);
    EXPECT_EQ(pipeline->targetBitrate(), c.target);
    clock->advance(500ms);
    const auto stats = sent<StatsMessage>();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].dropped, 3u);
    EXPECT_EQ(stats[0].targetKbps, static_cast<std::uint32_t>(pipeline->targetBitrate() / 1000));
    // Has to come before the stop, which waits for the picture that the first case still holds
    // inside the encoder.
    release();
    stop();
  }
}

struct UnsentBytesCase {
  std::int64_t queuedBytes;
  bool parked;
};

// The limit itself already closes the gate: 2,999,999 bytes let the picture through and 3,000,000
// hold it. The payload would be the same in both cases, so the time stamped on the frame tells
// them apart.
TEST_F(StreamPipelineTest, APictureWaitsWhileThreeMillionBytesAreUnsent) {
  for (const UnsentBytesCase& c :
       {UnsentBytesCase{2'999'999, false}, UnsentBytesCase{3'000'000, true}}) {
    SCOPED_TRACE(c.queuedBytes);
    queued = c.queuedBytes;
    show(1);
    ASSERT_EQ(start(), std::nullopt);
    const std::uint64_t capturedAt = nowMicros();
    // Shorter than the 16.7 ms between two looks, so the picture sent below is the one that was
    // waiting and no new look is involved.
    clock->advance(5ms);
    queued = 0;
    pipeline->handleAck(12345);  // any acknowledgement gives a parked picture its chance
    const auto frame = nextFrameAcked();
    // A picture is stamped when it goes to the encoder.
    EXPECT_EQ(frame.captureMicros, c.parked ? capturedAt + 5'000 : capturedAt);
    stop();
  }
}

struct InFlightCase {
  int fps;
  std::optional<int> latencyMs;  // the first frame's round trip, when it is acknowledged
  std::size_t limit;
};

TEST_F(StreamPipelineTest, FramesInFlightCoverTheRoundTripWithinTwoToSix) {
  // 70 ms are 4.2 frame intervals at 60 frames a second, and the limit is 6, the top of the range.
  // 20 ms are 0.6 of an interval at 30 frames a second and give 2, the bottom, as does a stream
  // whose round trip is not known yet.
  const std::vector<InFlightCase> cases = {
      {60, std::nullopt, 2},
      {60, 70, 6},
      {30, 20, 2},
  };
  int tag = 0;
  for (const InFlightCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.latencyMs.value_or(0) << " ms");
    // The Record is shared by all rows, so the frames of the earlier ones are counted in before
    // this start adds its first.
    std::size_t sentCount = frames().size() + 1;
    show(++tag);
    ASSERT_EQ(start({7, StreamQuality::balanced, c.fps, VideoCodec::h264}), std::nullopt);
    ASSERT_TRUE(waitForFrames(sentCount));
    std::size_t inFlight = 1;
    if (c.latencyMs) {
      // The frame is left unacknowledged for this long, which becomes the measured round trip.
      // After the acknowledgement nothing is in flight, so the filling below starts from 0 instead
      // of 1.
      clock->advance(std::chrono::milliseconds(*c.latencyMs));
      pipeline->handleAck(frames().back().frameID);
      inFlight = 0;
    }
    const Duration interval = Duration(1s) / c.fps;
    // Each of these pictures has to go out without any further acknowledgement, which proves that
    // the gate is open up to the limit.
    while (inFlight < c.limit) {
      show(++tag);
      clock->advance(interval);
      ASSERT_TRUE(waitForFrames(++sentCount));
      ++inFlight;
    }
    show(++tag);
    clock->advance(interval);  // one too many: parked
    // Moves the clock off the grid of the looks, so a frame stamped with exactly this time can
    // only have been released by the acknowledgement.
    clock->advance(3ms);
    pipeline->handleAck(frames().back().frameID);
    ASSERT_TRUE(waitForFrames(++sentCount));
    EXPECT_EQ(frames().back().captureMicros, nowMicros()) << "it went out with the ack";
    EXPECT_EQ(encoded().back().tag, tag);
    stop();
  }
}

// A phone that acknowledges only what it can show stops acknowledging once it has lost a
// picture, and asks for a key frame instead: the frames it gave up on must not hold that back.
TEST_F(StreamPipelineTest, AKeyFrameRequestGoesOutPastFramesThePhoneNeverAcknowledged) {
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  ASSERT_TRUE(waitForFrames(1));
  show(2);
  clock->advance(kFrame60);
  ASSERT_TRUE(waitForFrames(2));
  show(3);
  clock->advance(kFrame60);
  // Waiting alone must not open the gate. Picture 3 is parked and the encoder is empty, so the
  // stuck encoder check has nothing to find in these 10 seconds.
  clock->advance(10s);
  EXPECT_EQ(frames().size(), 2u) << "two unacknowledged frames close the gate";

  // The request forgets the two frames in flight. Otherwise the gate would stay closed: the phone
  // cannot acknowledge before it gets a key frame, and the key frame would wait for the
  // acknowledgement.
  pipeline->requestKeyframe();
  ASSERT_TRUE(waitForFrames(3));
  EXPECT_EQ(frames().back().flags, VideoFrame::keyframe);
  EXPECT_EQ(encoded().back(), (Record::Encoded{3, true}));

  // From the key frame on the gate counts again; a late acknowledgement of a forgotten frame
  // changes nothing.
  pipeline->handleAck(frames()[0].frameID);
  show(4);
  clock->advance(kFrame60);
  ASSERT_TRUE(waitForFrames(4));
  show(5);
  clock->advance(kFrame60);
  clock->settle();
  EXPECT_EQ(frames().size(), 4u) << "the key frame and the next one are in flight";
  pipeline->handleAck(frames().back().frameID);
  ASSERT_TRUE(waitForFrames(5));
  EXPECT_EQ(encoded().back(), (Record::Encoded{5, false}));
}

// Late results

struct LateOutputCase {
  std::string name;
  bool restart;
};

TEST_F(StreamPipelineTest, OutputOfAnEndedRunIsIgnored) {
  for (const LateOutputCase& c : {LateOutputCase{"stop", false}, LateOutputCase{"restart", true}}) {
    SCOPED_TRACE(c.name);
    record = std::make_shared<Record>();
    make();
    hold();
    show(1);
    ASSERT_EQ(start(), std::nullopt);
    ASSERT_TRUE(waitForEncodes(1));
    // Shown while picture 1 is still inside the encoder, so it becomes the first picture of the
    // next run and not another one of this run.
    show(2);
    // Ending the run waits for the picture inside the encoder, whose output then comes late.
    if (c.restart) {
      // The pipeline is called directly and not through start() of the fixture, which would wait
      // for an answer that cannot come before the encoder is let go.
      pipeline->start(kConfig, kDisplay, [](std::optional<StartError>) {});
    } else {
      pipeline->stop();
    }
    release();
    // Reached when the bytes of the late output are released, so the checks below run after the
    // pipeline has dealt with it and not before it arrived.
    ASSERT_TRUE(waitUntil([](Record& r) { return r.outputsHandedOver >= 1; }));
    if (!c.restart) {
      EXPECT_THAT(frames(), IsEmpty());
      ASSERT_EQ(start(), std::nullopt);
    }
    const auto frame = nextFrameAcked();
    // Picture 1 had taken id 1 when it went to the encoder. The id is spent although the frame was
    // not sent.
    EXPECT_EQ(frame.frameID, 2u) << "the lost frame's id is not used again";
    EXPECT_EQ(frame.flags, VideoFrame::keyframe);
    EXPECT_EQ(encoded().back(), (Record::Encoded{2, true}));
    clock->advance(220ms);
    nextFrameAcked();
    clock->advance(220ms);
    nextFrameAcked();
    // With the two steps of 220 ms this makes one second, so the statistics of the second tick are
    // due. Their rate of 3 shows that the late output is not counted either.
    clock->advance(560ms);
    EXPECT_EQ(frames().size(), 3u) << "the new picture and its two refinements only";
    const auto stats = sent<StatsMessage>();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].fps, 3.0f);
    pipeline->stop();
    clock->settle();
  }
}

// The tick

TEST_F(StreamPipelineTest, ReportsStatisticsEverySecondTickAndZeroWhenIdle) {
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  nextFrameAcked();
  clock->advance(220ms);
  nextFrameAcked();
  clock->advance(220ms);
  nextFrameAcked();
  // The ticks are half a second apart and this completes the first: 220 + 220 + 60 ms. The
  // statistics come with the second and then cover one second.
  clock->advance(60ms);
  EXPECT_THAT(sent<StatsMessage>(), IsEmpty()) << "none at the first tick";
  clock->advance(500ms);
  const std::size_t bytes = locked([](Record& r) {
    std::size_t total = 0;
    for (const std::size_t size : r.videoFrameBytes) total += size;
    return total;
  });
  auto stats = sent<StatsMessage>();
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].fps, 3.0f) << "the picture and its two refinements in one second";
  EXPECT_EQ(stats[0].bitrateKbps, static_cast<std::uint32_t>(bytes * 8 / 1000));
  // The first tick makes 8,400 into 9,240 and the second makes that 10,164.
  EXPECT_EQ(stats[0].targetKbps, 10'164u) << "two calm ticks raised 8,400 by a tenth each";
  EXPECT_EQ(stats[0].latencyMs, 0.0f);
  EXPECT_EQ(stats[0].dropped, 0u);

  clock->advance(500ms);
  EXPECT_EQ(sent<StatsMessage>().size(), 1u);
  clock->advance(500ms);
  stats = sent<StatsMessage>();
  ASSERT_EQ(stats.size(), 2u);
  // The third tick would give about 11,180 and the fourth about 12,298, which is held at
  // balanced's 12,000. The other fields are 0 because each report covers only the time since the
  // last one.
  EXPECT_EQ(stats[1], (StatsMessage{0, 0, 12'000, 0, 0, 0})) << "the target stops at the maximum";
  EXPECT_EQ(pipeline->targetBitrate(), 12'000'000);

  const auto reported = locked([](Record& r) { return r.stats; });
  ASSERT_EQ(reported.size(), 2u);
  EXPECT_EQ(reported[1].first, stats[1]);
  EXPECT_EQ(reported[1].second, "640×360 H.264");
}

// Failures

struct RebuildCase {
  std::string name;
  std::set<video::Codec> hardwareLater;
  bool streamsOn;
};

// The last row matters: the stream runs as H.264, so a hardware encoder for HEVC alone is of no
// use to the rebuild.
TEST_F(StreamPipelineTest, ThreeEncoderFailuresInARowRebuildTheEncoderFromHardwareOnly) {
  const std::vector<RebuildCase> cases = {
      {"no hardware encoder", {}, false},
      {"a hardware H.264 encoder", {video::Codec::h264}, true},
      {"only another codec in hardware", {video::Codec::hevc}, false},
  };
  for (const RebuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    record = std::make_shared<Record>();
    make();
    // Applies to the first session that opens. Hardware is refused at this point, so that is the
    // software encoder of the start, and a rebuilt one works.
    locked([](Record& r) { return r.failingSessions = 1; });
    ASSERT_EQ(start(), std::nullopt);
    const std::size_t madeAtStart = locked([](Record& r) { return r.sessions.size(); });
    // Hardware appears only after the start; otherwise the start would have chosen it and the
    // rebuild would not show where it looks.
    locked([&](Record& r) {
      r.hardware = c.hardwareLater;
      return 0;
    });
    show(1);
    // One look is enough: the same picture is tried again at once after each failure, so the three
    // failures in a row need no further pictures.
    clock->advance(kFrame60);
    if (c.streamsOn) {
      const auto frame = nextFrameAcked();
      EXPECT_EQ(frame.flags, VideoFrame::keyframe);
      EXPECT_THAT(locked([](Record& r) { return r.errors; }), IsEmpty());
      EXPECT_EQ(encoded().size(), 4u) << "three failures, then the rebuilt encoder";
    } else {
      ASSERT_TRUE(waitUntil([](Record& r) { return !r.errors.empty(); }));
      EXPECT_THAT(locked([](Record& r) { return r.errors; }), ElementsAre(kRebuildFailed));
      EXPECT_EQ(encoded().size(), 3u);
      clock->advance(1s);
      EXPECT_THAT(frames(), IsEmpty());
      EXPECT_THAT(sent<StatsMessage>(), IsEmpty()) << "streaming ended";
    }
    // No key frame has left the encoder yet, so the wish for one has to survive each failure and
    // the rebuild.
    for (const auto& each : encoded()) EXPECT_TRUE(each.forced) << "each retry wants a key frame";
    const auto sessions = locked([](Record& r) { return r.sessions; });
    // The attempts of the start are cut off, as they include the software encoder that the rebuild
    // is not allowed to fall back on.
    const std::vector<SessionSpec> rebuilt(sessions.begin() + madeAtStart, sessions.end());
    ASSERT_FALSE(rebuilt.empty());
    for (const SessionSpec& spec : rebuilt) {
      EXPECT_EQ(spec.engine, Engine::hardware);
      EXPECT_EQ(spec.width, 640);
      EXPECT_EQ(spec.height, 360);
      // The rebuild takes the size and the target of the running stream. No tick has passed, so
      // the target is still the one of the start.
      EXPECT_EQ(spec.bitrate, kStartTarget);
    }
    if (c.hardwareLater.empty()) {
      EXPECT_EQ(rebuilt.size(), 4u) << "the four hardware attempts, no software";
    }
    pipeline->stop();
    clock->settle();
  }
}

TEST_F(StreamPipelineTest, AnEncoderThatKeepsAPictureASecondIsRebuiltAndTheStreamGoesOn) {
  // Hardware is there from the start, so the first attempt succeeds. The keeping session is number
  // 0 and the rebuilt one number 1.
  locked([](Record& r) {
    r.keepingSessions = 1;
    r.hardware = {video::Codec::h264};
    return 0;
  });
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  ASSERT_TRUE(waitForEncodes(1));
  show(2);
  // The tick at one second finds the picture kept for exactly that long. Only more than a second
  // counts, so the rebuild waits for the tick at 1.5 s.
  clock->advance(1s);
  EXPECT_THAT(frames(), IsEmpty());
  EXPECT_EQ(encoded().size(), 1u) << "the gate waits on the picture inside";
  EXPECT_EQ(locked([](Record& r) { return r.sessions.size(); }), 1u) << "a second is allowed";

  clock->advance(500ms);  // the next tick finds it kept longer
  ASSERT_TRUE(waitUntil([](Record& r) { return r.sessions.size() == 2; })) << "rebuilt";
  EXPECT_EQ(locked([](Record& r) { return r.sessions.back().engine; }), Engine::hardware);
  const auto frame = nextFrameAcked();
  EXPECT_EQ(frame.flags, VideoFrame::keyframe) << "the phone's decoder starts over";
  EXPECT_EQ(frame.payload.at(5), 1) << "from the rebuilt encoder";
  EXPECT_THAT(locked([](Record& r) { return r.errors; }), IsEmpty());
  EXPECT_TRUE(logs.contains(LogCategory::pipeline, LogLevel::error,
                            "encoder kept a picture for more than 1000 ms"));
}

// An encoder whose thread never comes back from a picture: the pipeline must not wait for it.
TEST_F(StreamPipelineTest, AnEncoderStuckInsideAPictureIsLetGoWithoutWaitingForIt) {
  locked([](Record& r) {
    r.hardware = {video::Codec::h264};
    return 0;
  });
  // Unlike a keeping session, which returns without output, a held one does not return at all. The
  // pipeline would hang with it if the rebuild waited for its thread.
  hold();
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  ASSERT_TRUE(waitForEncodes(1));
  clock->advance(1500ms);
  ASSERT_TRUE(waitUntil([](Record& r) { return r.sessions.size() == 2; })) << "rebuilt";
  show(2);
  clock->advance(kFrame60);
  // The new session is held as well, but it records the picture on entering, which is enough to
  // show that the pipeline went on.
  ASSERT_TRUE(waitForEncodes(2)) << "the new encoder gets pictures while the old one is stuck";
  release();
  // Both encoders come back now and both hand out an output. The first frame to arrive has to
  // carry number 1, so the output of the old encoder was thrown away.
  EXPECT_EQ(nextFrameAcked().payload.at(5), 1) << "nothing of the stuck encoder comes out";
}

// Without hardware there is nothing to rebuild from, so the same silence that is survived above
// ends the stream with the error for a failed rebuild.
TEST_F(StreamPipelineTest, AnEncoderThatKeepsAPictureWithNothingToRebuildEndsTheStream) {
  locked([](Record& r) { return r.keepingSessions = 1; });
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  ASSERT_TRUE(waitForEncodes(1));
  clock->advance(1500ms);
  ASSERT_TRUE(waitUntil([](Record& r) { return !r.errors.empty(); }));
  EXPECT_THAT(locked([](Record& r) { return r.errors; }), ElementsAre(kRebuildFailed));
}

// Frames carry the run they were made in, not their encoder: a rebuilt encoder takes over only
// once its predecessor holds no picture, so nothing of the old one can come out after it.
TEST_F(StreamPipelineTest, AfterARebuildEveryFrameComesFromTheNewEncoderStartingWithAKeyFrame) {
  // The encoder's number in a frame, behind the slice's length and its first byte.
  const auto encoderOf = [](const host::VideoFrameMessage& frame) { return frame.payload.at(5); };
  locked([](Record& r) {
    r.hardware = {video::Codec::h264};
    return 0;
  });
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  EXPECT_EQ(encoderOf(nextFrameAcked()), 0);
  show(2);
  clock->advance(kFrame60);
  EXPECT_EQ(nextFrameAcked().flags, 0);

  // Fails pictures and not a session, so the encoder has worked before it breaks. The three
  // failures hit pictures 3, 4 and 5, which makes three in a row.
  locked([](Record& r) { return r.failingPictures = 3; });
  for (const int tag : {3, 4, 5}) {
    show(tag);
    clock->advance(kFrame60);
    // The pictures are numbered from 1 and each enters the encoder in turn, so the tag is also the
    // number of encodes to wait for. Waiting keeps a slow encoder from turning the next picture
    // into a drop.
    ASSERT_TRUE(waitForEncodes(static_cast<std::size_t>(tag)));
  }
  ASSERT_TRUE(waitUntil([](Record& r) { return r.sessions.size() == 2; })) << "rebuilt";
  EXPECT_EQ(frames().size(), 2u) << "failed pictures send nothing";

  show(6);
  clock->advance(kFrame60);
  const auto first = nextFrameAcked();
  EXPECT_EQ(encoderOf(first), 1);
  EXPECT_EQ(first.flags, VideoFrame::keyframe) << "the phone's decoder has to start over";
  EXPECT_THAT(first.parameterSets, ElementsAre(kSps, kPps));
  clock->advance(220ms);
  EXPECT_EQ(encoderOf(nextFrameAcked()), 1);
  clock->advance(220ms);
  EXPECT_EQ(encoderOf(nextFrameAcked()), 1);
  clock->advance(1s);
  // Pictures 1 and 2, then 6 and its two refinements. The failed ones are not sent later.
  EXPECT_EQ(frames().size(), 5u);
  EXPECT_THAT(locked([](Record& r) { return r.errors; }), IsEmpty());
}

TEST_F(StreamPipelineTest, CaptureThatCannotGoOnEndsTheStreamWithItsReason) {
  // The flag says whether capture is over. This failure is a passing one and takes up the look of
  // the start, so picture 1 is found one frame interval later.
  showFailure({false, "the picture could not be read"});
  show(1);
  ASSERT_EQ(start(), std::nullopt);
  clock->advance(kFrame60);
  EXPECT_EQ(nextFrameAcked().flags, VideoFrame::keyframe) << "a passing failure is skipped";
  EXPECT_THAT(locked([](Record& r) { return r.errors; }), IsEmpty());

  // With the flag set the stream ends at the look that finds it, and the text reaches onError as
  // it is.
  showFailure({true, "the display left the screen"});
  clock->advance(kFrame60);
  EXPECT_THAT(locked([](Record& r) { return r.errors; }),
              ElementsAre("the display left the screen"));
  const int looks = locked([](Record& r) { return r.looks; });
  // Four ticks would fall into these two seconds, so the absence of looks and statistics shows
  // that both timers have ended.
  clock->advance(2s);
  EXPECT_EQ(locked([](Record& r) { return r.looks; }), looks) << "no more looks";
  EXPECT_THAT(sent<StatsMessage>(), IsEmpty());
}

}  // namespace
}  // namespace orva
