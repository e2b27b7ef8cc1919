// The real encoders (libx264, libx265, VA-API where a render node exists), their output put into
// video frames as the pipeline does, read back by the test phone and decoded with libavcodec.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

#include "media/bitrate_reopen_policy.h"
#include "media/video_encoder.h"
#include "phone/host_message_decoder.h"
#include "protocol/video_frame.h"
#include "support/manual_clock.h"
#include "test_pictures.h"
#include "test_video_decoder.h"

namespace orva {
namespace {

using Attempt = VideoEncoder::Attempt;
using Hardware = VideoEncoder::Attempt::Hardware;

constexpr std::int32_t kNoDevice = -19;  // AVERROR(ENODEV)

// Taking an error code means a missing /dev/dri gives an empty listing, and so false, instead of
// an exception.
bool machineHasRenderNode() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// On `clock` when given, so that a test can let the time between rate changes pass.
std::unique_ptr<VideoEncoder> software(VideoCodec codec, int width, int height,
                                       std::int64_t bitrate = 8'000'000,
                                       std::shared_ptr<Clock> clock = systemClock()) {
  // The list holds a single attempt, so a failure of this codec cannot be hidden by falling back
  // to hardware or to the other codec.
  auto made = VideoEncoder::make(codec, width, height, 60, bitrate,
                                 std::vector<Attempt>{{codec, false, Hardware::never}},
                                 video::openCodecSession, std::move(clock));
  // Null after a recorded failure. Callers assert on the pointer, as this function cannot end the
  // test itself.
  if (auto* error = std::get_if<VideoEncoder::EncoderError>(&made)) {
    ADD_FAILURE() << "no software encoder: " << error->status;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<VideoEncoder>>(made));
}

VideoEncoder::EncoderError creationFailed(std::int32_t status) {
  return {VideoEncoder::EncoderError::Kind::creationFailed, status};
}

// The sample is null when the encoder refused the picture or gave no output. The status is then
// the refusal itself, or -1 for a timeout.
struct Encoded {
  std::int32_t status = 0;
  VideoEncoder::Sample sample;
};

// Hands one picture to the encoder and waits for its output before the next one goes in, as
// the pipeline's gate does: an encoder that held pictures back would time out here.
Encoded encodeAndWait(VideoEncoder& encoder, const VideoEncoder::Picture& picture,
                      bool forceKeyframe) {
  // The callback may run on another thread, or even before encode() returns. Because the wait
  // checks `result` under the lock, an early answer is not missed.
  std::mutex lock;
  std::condition_variable done;
  std::optional<Encoded> result;
  const std::int32_t submitted =
      encoder.encode(picture, forceKeyframe, [&](std::int32_t status, VideoEncoder::Sample sample) {
        std::lock_guard guard(lock);
        result = Encoded{status, std::move(sample)};
        // Notified while the lock is held, so the waiting function cannot return and destroy these
        // locals before the call is through.
        done.notify_all();
      });
  // A refused picture is reported by the return value, so there is no output to wait for.
  if (submitted != 0) return {submitted, nullptr};
  std::unique_lock guard(lock);
  if (!done.wait_for(guard, std::chrono::seconds(20), [&] { return result.has_value(); })) {
    ADD_FAILURE() << "no output for a picture";
    return {-1, nullptr};
  }
  return *result;
}

// The sample as one videoFrame message, built as the pipeline builds it, read back by the
// test phone.
host::VideoFrameMessage throughTheWire(const EncodedSample& sample, VideoCodec codec,
                                       std::uint32_t frameID) {
  // Parameter sets are taken from key frames only; other frames travel with an empty list and no
  // flag.
  const bool keyframe = VideoEncoder::isKeyframe(sample);
  const auto parameterSets =
      keyframe ? VideoEncoder::parameterSets(sample, codec) : std::vector<Bytes>{};
  auto writer = VideoFrame::beginFrame(frameID, 1234, keyframe ? VideoFrame::keyframe : 0,
                                       parameterSets, sample.dataLength());
  // Starts out false, so the check below also fails when the writer never asks for the data.
  bool copied = false;
  writer.fill(sample.dataLength(),
              [&](std::span<std::uint8_t> into) { copied = sample.copyData(into); });
  // This must be an EXPECT: the fatal ASSERT macros only work in functions that return void.
  EXPECT_TRUE(copied);
  const Frame frame = writer.finishFrame();
  const auto decoded = phone::decodeHostFrame(frame);
  if (!decoded.ok()) {
    ADD_FAILURE() << "the phone cannot read the frame: " << decoded.reason();
    return {};
  }
  return std::get<host::VideoFrameMessage>(decoded.message());
}

// NAL unit types as the phone's parser reads them.
int unitType(VideoCodec codec, ByteView unit) {
  // H.264 keeps the type in the low five bits: 0x65 & 0x1F = 5. HEVC keeps it in the six bits
  // above the lowest: 0x26 >> 1 = 19. The unit must not be empty, as its first byte is read.
  return codec == VideoCodec::h264 ? unit[0] & 0x1F : (unit[0] >> 1) & 0x3F;
}

std::vector<int> parameterSetTypes(VideoCodec codec, const std::vector<Bytes>& sets) {
  std::vector<int> types;
  // An empty set becomes -1, which matches no expected type and keeps unitType() from reading a
  // byte that is not there.
  for (const Bytes& set : sets) types.push_back(set.empty() ? -1 : unitType(codec, set));
  return types;
}

// In H.264 these are the sequence and picture sets (7, 8) and the delimiter (9). In HEVC they are
// the video, sequence and picture sets (32 to 34) and the delimiter (35).
bool isParameterSetOrDelimiter(VideoCodec codec, int type) {
  return codec == VideoCodec::h264 ? type >= 7 && type <= 9 : type >= 32 && type <= 35;
}

// HEVC has two IDR types, one that allows leading pictures and one that does not. Other random
// access pictures are not counted.
bool isIdrSlice(VideoCodec codec, int type) {
  return codec == VideoCodec::h264 ? type == 5 : type == 19 || type == 20;
}

struct StreamCase {
  VideoCodec codec;
  int width;
  int height;
};

std::string nameOf(const StreamCase& c) {
  return std::string(c.codec == VideoCodec::hevc ? "HEVC " : "H.264 ") + std::to_string(c.width) +
         "x" + std::to_string(c.height);
}

// Six pictures of a moving box: key frames on the first and the fifth (asked for), parameter
// sets only with them, bare NAL units behind lengths, and a phone decodes every one of them.
TEST(VideoEncoderLibav, StreamsDecodeWithKeyFramesOnDemand) {
  // The sizes include the tiny 2x2 and heights such as 830 and 1080 that are no multiple of 16.
  // Those are coded in padded blocks and cropped, so the decoder has to come back with the exact
  // size.
  const std::vector<StreamCase> cases = {
      {VideoCodec::h264, 2, 2},       {VideoCodec::h264, 640, 360}, {VideoCodec::h264, 1280, 830},
      {VideoCodec::h264, 1920, 1080}, {VideoCodec::hevc, 640, 360}, {VideoCodec::hevc, 1280, 830},
  };
  // Indexed by the numeric value of the codec, so the order must match the enum: H.264 first, then
  // HEVC.
  const std::vector<int> expectedSetTypes[] = {{7, 8}, {32, 33, 34}};
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(nameOf(c));
    const auto encoder = software(c.codec, c.width, c.height);
    ASSERT_TRUE(encoder);
    // One decoder for the whole stream, since pictures between key frames build on the ones before
    // them.
    test::TestVideoDecoder decoder(c.codec);
    std::vector<std::shared_ptr<VideoPicture>> sent;
    for (int index = 0; index < 6; ++index) {
      SCOPED_TRACE("picture " + std::to_string(index));
      const bool forced = index == 0 || index == 4;
      sent.push_back(test::movingBoxPicture(c.width, c.height, index));
      const Encoded encoded = encodeAndWait(*encoder, sent.back(), forced);
      ASSERT_EQ(encoded.status, 0);
      ASSERT_TRUE(encoded.sample);
      // The match works both ways: a key frame must come when asked for, and none may come
      // unasked.
      EXPECT_EQ(VideoEncoder::isKeyframe(*encoded.sample), forced);

      const auto message =
          throughTheWire(*encoded.sample, c.codec, static_cast<std::uint32_t>(index));
      EXPECT_EQ(parameterSetTypes(c.codec, message.parameterSets),
                forced ? expectedSetTypes[static_cast<int>(c.codec)] : std::vector<int>{});
      const auto units = test::splitLengthPrefixed(message.payload);
      ASSERT_TRUE(units) << "the payload is not length-prefixed NAL units";
      for (const ByteView unit : *units) {
        // The top bit of a NAL unit header is always 0. A set bit would mean that the lengths
        // point into the middle of some data.
        EXPECT_EQ(unit[0] & 0x80, 0) << "forbidden bit: not a NAL unit header";
        EXPECT_FALSE(isParameterSetOrDelimiter(c.codec, unitType(c.codec, unit)))
            << "parameter sets travel beside the picture, not in it";
      }
      // Looks into the units themselves, so that the key frame flag is checked against what was
      // really encoded.
      const bool hasIdr = std::any_of(units->begin(), units->end(), [&](ByteView unit) {
        return isIdrSlice(c.codec, unitType(c.codec, unit));
      });
      EXPECT_EQ(hasIdr, forced);
      ASSERT_EQ(decoder.decode(message.parameterSets, message.payload), 0);
      EXPECT_EQ(decoder.pictures().size(), sent.size()) << "shown as soon as it arrives";
    }
    ASSERT_EQ(decoder.flush(), 0);
    // All pictures were already out before the flush, so it must not add any.
    ASSERT_EQ(decoder.pictures().size(), sent.size());
    for (std::size_t index = 0; index < sent.size(); ++index) {
      const auto& picture = decoder.pictures()[index];
      ASSERT_EQ(picture.width, c.width);
      ASSERT_EQ(picture.height, c.height);
      // Leaves out only the 2x2 stream, where a mean over four samples says little. The limit of 4
      // is on the 8-bit luma scale.
      if (c.width >= 64) {
        EXPECT_LT(test::lumaDifference(*sent[index], picture.luma.data(), picture.stride), 4.0)
            << "picture " << index;
      }
    }
  }
}

// Bytes per picture over the last pictures of a run of busy pictures at one rate.
double meanBytes(VideoEncoder& encoder, int firstFrame, int count, int width, int height,
                 test::TestVideoDecoder& decoder, VideoCodec codec) {
  std::vector<std::size_t> sizes;
  for (int index = firstFrame; index < firstFrame + count; ++index) {
    const Encoded encoded = encodeAndWait(encoder, test::busyPicture(width, height, index), false);
    // Returns 0 after recording the failure, so the caller's comparison of sizes means nothing in
    // that case.
    if (encoded.status != 0 || !encoded.sample) {
      ADD_FAILURE() << "picture " << index << " failed: " << encoded.status;
      return 0;
    }
    const auto message = throughTheWire(*encoded.sample, codec, static_cast<std::uint32_t>(index));
    EXPECT_EQ(decoder.decode(message.parameterSets, message.payload), 0) << "picture " << index;
    sizes.push_back(encoded.sample->dataLength());
  }
  // The rate control needs a few pictures to settle on a new rate.
  const auto settled = sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2);
  // Averages the second half only: of 16 pictures, the last 8. The 0.0 makes the sum a double.
  return std::accumulate(settled, sizes.end(), 0.0) / static_cast<double>(sizes.end() - settled);
}

TEST(VideoEncoderLibav, ALowerBitrateMakesSmallerPicturesAndTheStreamGoesOn) {
  for (const VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc}) {
    SCOPED_TRACE(codec == VideoCodec::hevc ? "HEVC" : "H.264");
    const int width = 640;
    const int height = 360;
    const auto clock = std::make_shared<test::ManualClock>();
    // The encoder runs on the manual clock, so the two seconds between reopenings pass without
    // real waiting.
    const auto encoder = software(codec, width, height, 20'000'000, clock);
    ASSERT_TRUE(encoder);
    test::TestVideoDecoder decoder(codec);
    const Encoded first = encodeAndWait(*encoder, test::busyPicture(width, height, 0), true);
    ASSERT_TRUE(first.sample);
    const auto message = throughTheWire(*first.sample, codec, 0);
    ASSERT_EQ(decoder.decode(message.parameterSets, message.payload), 0);

    // Frame 0 was the forced key frame and is left out, because its size would distort the mean.
    const double before = meanBytes(*encoder, 1, 16, width, height, decoder, codec);
    // libx265 is reopened for a new rate, no sooner than two seconds after it was opened.
    clock->advance(BitrateReopenPolicy::kMinimumSpacing);
    // Time has to move before the new rate is set and the next pictures go in; otherwise HEVC
    // would still be waiting for its turn and would keep the old rate.
    encoder->setBitrate(2'000'000);
    const double after = meanBytes(*encoder, 17, 16, width, height, decoder, codec);
    // The rate drops to a tenth, but a third is enough to pass, which leaves room for rate control
    // that is not exact.
    EXPECT_LT(after, before / 3) << "before " << before << " bytes, after " << after;
    ASSERT_EQ(decoder.flush(), 0);
    // One key frame plus two runs of 16 pictures make 33.
    EXPECT_EQ(decoder.pictures().size(), 33u) << "every picture decodes across the change";
  }
}

// The flow control cuts the rate by a quarter every half second while the link is congested.
// libx264 takes each cut live; libx265 only by being reopened, which costs a key frame, so its
// cuts wait for the first picture two seconds after the opening and go in there together, at
// the rate wanted last. Twelve pictures per half second of virtual time.
TEST(VideoEncoderLibav, ThreeRateCutsInARowMakeNoKeyFrameAndHevcTakesThemAtItsTurn) {
  // The expected key frames differ by codec only in the last turn, when HEVC has reached its two
  // seconds.
  struct CutCase {
    VideoCodec codec;
    std::vector<bool> keyframeAtTurn;  // the first picture at 0.5, 1, 1.5 and 2 s
  };
  const std::vector<CutCase> cases = {
      {VideoCodec::hevc, {false, false, false, true}},
      {VideoCodec::h264, {false, false, false, false}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.codec == VideoCodec::hevc ? "HEVC" : "H.264");
    const int width = 640;
    const int height = 360;
    const auto clock = std::make_shared<test::ManualClock>();
    // The cuts take it from 8,000,000 to 6,000,000, then 4,500,000, then 3,375,000.
    std::int64_t rate = 8'000'000;
    const auto encoder = software(c.codec, width, height, rate, clock);
    ASSERT_TRUE(encoder);
    test::TestVideoDecoder decoder(c.codec);
    const Encoded first = encodeAndWait(*encoder, test::busyPicture(width, height, 0), true);
    ASSERT_TRUE(first.sample);
    const auto message = throughTheWire(*first.sample, c.codec, 0);
    ASSERT_EQ(decoder.decode(message.parameterSets, message.payload), 0);

    int frame = 1;
    for (std::size_t turn = 0; turn < c.keyframeAtTurn.size(); ++turn) {
      SCOPED_TRACE("turn " + std::to_string(turn + 1));
      // The clock moves before the cut and the pictures of a turn, so turn 0 plays at 0.5 s and
      // the last one at 2 s.
      clock->advance(std::chrono::milliseconds(500));
      // The last turn sets no rate. A key frame there shows that the waiting cuts go in with the
      // next picture, without another call.
      if (turn < 3) {
        rate = rate * 3 / 4;
        encoder->setBitrate(rate);
      }
      // `frame` runs on across the turns, so picture contents and frame IDs never repeat within a
      // stream.
      for (int index = 0; index < 12; ++index, ++frame) {
        const Encoded encoded =
            encodeAndWait(*encoder, test::busyPicture(width, height, frame), false);
        ASSERT_EQ(encoded.status, 0);
        ASSERT_TRUE(encoded.sample);
        // Only the first picture of a turn may be a key frame; the eleven after it must go on from
        // it.
        const bool expected = index == 0 && c.keyframeAtTurn[turn];
        EXPECT_EQ(VideoEncoder::isKeyframe(*encoded.sample), expected) << "picture " << frame;
        const bool hasIdr = std::any_of(
            encoded.sample->nalUnits().begin(), encoded.sample->nalUnits().end(),
            [&](ByteView unit) { return isIdrSlice(c.codec, unitType(c.codec, unit)); });
        // Checked beside the flag, so an IDR slice that the sample does not declare would fail
        // here.
        EXPECT_EQ(hasIdr, expected) << "picture " << frame;
        const auto wire =
            throughTheWire(*encoded.sample, c.codec, static_cast<std::uint32_t>(frame));
        ASSERT_EQ(decoder.decode(wire.parameterSets, wire.payload), 0) << "picture " << frame;
      }
    }
    ASSERT_EQ(decoder.flush(), 0);
    // `frame` ends at 1 + 4 * 12 = 49, the number of pictures sent, so none was lost when HEVC was
    // reopened.
    EXPECT_EQ(decoder.pictures().size(), static_cast<std::size_t>(frame));
  }
}

TEST(VideoEncoderLibav, OddSizesAreRefusedAtCreation) {
  // An odd width, an odd height and an empty picture. Each must fail for both codecs, even though
  // hardware is allowed here.
  const std::pair<int, int> sizes[] = {{1279, 720}, {1280, 721}, {0, 720}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    for (const VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc}) {
      const auto made = VideoEncoder::make(codec, width, height, 60, 8'000'000,
                                           std::vector<Attempt>{{codec, false, Hardware::allowed}},
                                           video::openCodecSession);
      ASSERT_TRUE(std::holds_alternative<VideoEncoder::EncoderError>(made));
      // Only asks for some error: which code comes back is left open.
      EXPECT_NE(std::get<VideoEncoder::EncoderError>(made).status, 0);
    }
  }
}

TEST(VideoEncoderLibav, WithoutAGraphicsDeviceTheDefaultListEndsAtSoftwareH264) {
  // With a render node a hardware encoder might open, and the results expected below would not
  // hold.
  if (machineHasRenderNode()) GTEST_SKIP() << "this machine has a render node";
  for (const VideoCodec preferred : {VideoCodec::h264, VideoCodec::hevc}) {
    // Passing no list makes the encoder use its default one. A wish for HEVC must then end in
    // H.264 as well, not in software HEVC.
    auto made = VideoEncoder::make(preferred, 1280, 720, 60, 8'000'000, std::nullopt,
                                   video::openCodecSession);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<VideoEncoder>>(made));
    const auto& encoder = std::get<std::unique_ptr<VideoEncoder>>(made);
    EXPECT_EQ(encoder->codec(), VideoCodec::h264);
    EXPECT_FALSE(encoder->usesHardware());
    EXPECT_TRUE(encoder->flushesEachFrame());
  }
  // This list has no software entry to fall back on, so the missing device itself becomes the
  // result.
  const auto hardwareOnly =
      VideoEncoder::make(VideoCodec::hevc, 1280, 720, 60, 8'000'000,
                         VideoEncoder::hardwareAttempts(VideoCodec::hevc), video::openCodecSession);
  // If an encoder had been made after all, std::get would throw and so fail the test.
  EXPECT_EQ(std::get<VideoEncoder::EncoderError>(hardwareOnly), creationFailed(kNoDevice));
}

TEST(VideoEncoderLibav, AnInvalidatedEncoderRefusesPictures) {
  const auto encoder = software(VideoCodec::h264, 320, 240);
  ASSERT_TRUE(encoder);
  // The first picture has to succeed, so that the refusals below cannot come from an encoder that
  // never worked.
  ASSERT_EQ(encodeAndWait(*encoder, test::movingBoxPicture(320, 240, 0), true).status, 0);
  // Two rows too many: the picture is refused for its size, with its own status, while the session
  // is still valid.
  EXPECT_EQ(encodeAndWait(*encoder, test::movingBoxPicture(320, 242, 1), false).status,
            VideoEncoder::kInvalidPicture);
  encoder->invalidate();
  // The size is right again, so this refusal can only come from invalidate().
  EXPECT_EQ(encodeAndWait(*encoder, test::movingBoxPicture(320, 240, 2), false).status,
            VideoEncoder::kInvalidSession);
}

}  // namespace
}  // namespace orva
