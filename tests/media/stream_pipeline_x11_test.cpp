// A display of an X server streamed end to end for about a second of real time: the X11 capture
// with the pointer, the I420 conversion, the real encoder and the videoFrame messages, decoded
// again as the phone decodes them.
#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/x11_screen_source.h"
#include "environment/private_x_server.h"
#include "environment/x_test_client.h"
#include "media/stream_pipeline.h"
#include "phone/host_message_decoder.h"
#include "platform/video/codec_session.h"
#include "protocol/video_frame.h"
#include "test_video_decoder.h"

namespace orva {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Away from the middle of the screen, where the pointer is drawn.
constexpr x11::ScreenRect kWindow{32, 32, 192, 144};
// Neighbouring entries differ strongly in luma, about 63, 173, 32 and 235 in this order, so a
// picture of the wrong repaint shows up in the brightness check at the end.
constexpr std::uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
// Counts the initial paint too: the loop runs from 1 to 12, so twelve sleeps of 100 ms make at
// least 1.2 s of streaming.
constexpr int kRepaints = 13;  // every 100 ms: past the first statistics
constexpr auto kPatience = 10s;

// The luma a 0xRRGGBB colour gets in BT.709 with video range.
double lumaOf(std::uint32_t rgb) {
  const double red = (rgb >> 16) & 0xFF;
  const double green = (rgb >> 8) & 0xFF;
  const double blue = rgb & 0xFF;
  return 16 + 219 * (0.2126 * red + 0.7152 * green + 0.0722 * blue) / 255;
}

// Averages the luma over the area, which must be non-empty and lie inside the picture. Rows are
// stepped by the stride, since a decoded row may be longer than its visible width.
double meanLuma(const test::TestVideoDecoder::Picture& picture, x11::ScreenRect area) {
  double sum = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      sum += picture.luma[static_cast<std::size_t>(y * picture.stride + x)];
    }
  }
  return sum / (area.width * area.height);
}

// Uses the system clock's uptime so that the result can be compared with the captureMicros of a
// frame.
std::uint64_t uptimeMicros() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        systemClock()->uptime().time_since_epoch())
                                        .count());
}

// What the phone receives, from the pipeline's queue.
struct Phone {
  // Guards both vectors: the pipeline's callbacks fill them while the test thread waits and reads.
  std::mutex lock;
  std::condition_variable changed;
  std::vector<HostMessage> messages;
  std::vector<std::string> errors;

  // Copies out the messages of one type in order of arrival, so the caller can inspect them
  // without holding the lock.
  template <class Message>
  std::vector<Message> all() {
    std::lock_guard guard(lock);
    std::vector<Message> found;
    for (const auto& message : messages) {
      if (const auto* match = std::get_if<Message>(&message)) found.push_back(*match);
    }
    return found;
  }
};

class StreamPipelineX11 : public testing::Test {
 protected:
  // One X server serves the whole suite, while each test connects its own client in SetUp.
  static void SetUpTestSuite() { server = new x11::test::PrivateXServer(kWidth, kHeight); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(server->displayName().empty()) << "Xvfb did not start";
    client = std::make_unique<x11::test::XTestClient>(server->displayName());
    ASSERT_TRUE(client->connected());
  }

  static inline x11::test::PrivateXServer* server = nullptr;
  std::unique_ptr<x11::test::XTestClient> client;
};

TEST_F(StreamPipelineX11, StreamsTheScreenAsFramesThePhoneDecodes) {
  const Window window = client->paintWindow(kWindow, kColours[0]);
  StreamPipeline::Components components;
  components.openScreen = X11ScreenSource::opener(server->displayName());
  components.openEncoder = video::openCodecSession;
  auto pipeline = StreamPipeline::make(std::move(components));
  auto phone = std::make_shared<Phone>();
  // The callback is stored in the pipeline itself, so a shared pointer captured there would form a
  // cycle and keep the pipeline alive after the reset at the end.
  std::weak_ptr<StreamPipeline> weak = pipeline;
  pipeline->sendMessage = [phone, weak](Frame frame) {
    auto decoded = phone::decodeHostFrame(frame);
    ASSERT_TRUE(decoded.ok()) << decoded.reason();
    if (const auto* video = std::get_if<host::VideoFrameMessage>(&decoded.message())) {
      // Acknowledges each video frame as soon as it is decoded, before the phone's lock is taken,
      // so the pipeline is never called with that lock held.
      if (auto self = weak.lock()) self->handleAck(video->frameID);
    }
    std::lock_guard guard(phone->lock);
    phone->messages.push_back(decoded.message());
    phone->changed.notify_all();
  };
  pipeline->onError = [phone](const std::string& text) {
    std::lock_guard guard(phone->lock);
    phone->errors.push_back(text);
  };

  CaptureDisplay display;
  display.id = 1;
  display.widthPt = kWidth;
  display.heightPt = kHeight;
  display.modePixels = std::pair{double{kWidth}, double{kHeight}};
  display.area = {0, 0, kWidth, kHeight};
  std::promise<std::optional<StreamPipeline::StartError>> started;
  pipeline->start({1, StreamQuality::native, 30, VideoCodec::h264}, display,
                  [&](auto error) { started.set_value(std::move(error)); });
  // The future may be fetched after the callback has already run, because the promise keeps the
  // value.
  auto startResult = started.get_future();
  ASSERT_EQ(startResult.wait_for(kPatience), std::future_status::ready);
  const auto failure = startResult.get();
  ASSERT_FALSE(failure) << failure->description;

  for (int repaint = 1; repaint < kRepaints; ++repaint) {
    std::this_thread::sleep_for(100ms);
    // The window already shows colour 0, so starting at 1 makes every fill a real change. The
    // rectangle is relative to the window, hence its origin of 0, 0.
    client->fill(window, {0, 0, kWindow.width, kWindow.height}, kColours[repaint % 4]);
  }
  // With 13 repaints this is index 12 % 4 = 0, red again, following the white of repaint 11.
  const std::uint32_t lastColour = kColours[(kRepaints - 1) % 4];
  // Read after the last fill call, so a frame with a later capture time cannot date from before
  // that call.
  const std::uint64_t paintedAt = uptimeMicros();
  {
    std::unique_lock guard(phone->lock);
    // The predicate scans all stored messages under the lock, so a frame that arrived before the
    // wait began also counts.
    ASSERT_TRUE(phone->changed.wait_for(guard, kPatience, [&] {
      for (const auto& message : phone->messages) {
        const auto* video = std::get_if<host::VideoFrameMessage>(&message);
        if (video && video->captureMicros > paintedAt) return true;
      }
      return false;
    })) << "no picture after the last repaint";
  }
  std::promise<void> stopped;
  pipeline->stop([&] { stopped.set_value(); });
  ASSERT_EQ(stopped.get_future().wait_for(kPatience), std::future_status::ready);

  const auto infos = phone->all<StreamInfoMessage>();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].width, kWidth);
  EXPECT_EQ(infos[0].height, kHeight);
  EXPECT_EQ(infos[0].quality, StreamQuality::native);
  EXPECT_EQ(infos[0].fps, 30);
  EXPECT_FALSE(phone->all<StatsMessage>().empty()) << "a second went by";
  EXPECT_TRUE(phone->errors.empty());

  const auto frames = phone->all<host::VideoFrameMessage>();
  // At least 6 frames are required, about half the repaints, which leaves room for a slow machine
  // to skip some.
  ASSERT_GE(frames.size(), static_cast<std::size_t>(kRepaints / 2));
  EXPECT_TRUE(frames[0].flags & VideoFrame::keyframe);
  EXPECT_FALSE(frames[0].parameterSets.empty());
  test::TestVideoDecoder decoder(infos[0].codec);
  std::size_t last = 0;
  for (std::size_t index = 0; index < frames.size(); ++index) {
    SCOPED_TRACE(index);
    // Frame IDs start at 1 and have no gaps, so a dropped or reordered message fails here.
    EXPECT_EQ(frames[index].frameID, index + 1);
    EXPECT_EQ(decoder.decode(frames[index].parameterSets, frames[index].payload), 0);
    // Keeps the first frame captured after the last repaint. Zero can mean "not found yet" because
    // frame 0 is expected to come from before the repaints.
    if (frames[index].captureMicros > paintedAt && last == 0) last = index;
  }
  decoder.flush();
  // Nothing reordered, nothing held back: one picture per frame.
  ASSERT_EQ(decoder.pictures().size(), frames.size());
  for (const auto& picture : decoder.pictures()) {
    EXPECT_EQ(picture.width, kWidth);
    EXPECT_EQ(picture.height, kHeight);
  }
  // Leaves out 8 pixels on each side, giving 176 by 128, so that coding blur at the window's edge
  // does not shift the mean.
  const x11::ScreenRect inside{kWindow.x + 8, kWindow.y + 8, kWindow.width - 16,
                               kWindow.height - 16};
  // One picture per frame lets the frame's index select its picture. The tolerance of 12 absorbs
  // coding loss, yet is far below the gap between red at 63 and the preceding white at 235.
  EXPECT_NEAR(meanLuma(decoder.pictures()[last], inside), lumaOf(lastColour), 12);
  pipeline.reset();
}

}  // namespace
}  // namespace orva
