// What a phone sees of the screen, end to end on the test X server: colours where they were
// drawn, a restart on a new quality, key frames on request, a still screen going quiet, and a
// phone that stops reading holding the stream back without anything piling up.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "desktop_host_fixture.h"
#include "platform/x11/screen_rect.h"
#include "platform/x11/x_connection.h"
#include "protocol/video_frame.h"
#include "test_video_decoder.h"

namespace orva {
namespace {

using namespace std::chrono_literals;
using phone::TestPhone;
using x11::ScreenRect;
using Frames = std::vector<host::VideoFrameMessage>;

constexpr std::uint32_t kBackdrop = 0x808080;
// A window of one colour the tests draw.
struct Patch {
  ScreenRect place;
  std::uint32_t rgb;  // 0xRRGGBB
};
// Primaries and white tell a swapped channel, another matrix and full range apart. Away from the
// middle of the screen, where the pointer is drawn, and each with backdrop to its right.
const std::vector<Patch> kPatches = {
    {{64, 64, 192, 128}, 0xFF0000},
    {{448, 64, 192, 128}, 0x0000FF},
    {{64, 480, 192, 128}, 0x00FF00},
    {{448, 480, 192, 128}, 0xFFFFFF},
};
// Colour edges blur in 4:2:0 and under the codec: only the inside of a patch is compared. The
// tolerance is well below what another matrix (BT.601 puts red 19 higher) or full range (white
// 20 higher) would cost.
constexpr int kInset = 12;
constexpr double kLumaTolerance = 5;
// A still screen's last picture and its two refinements have gone out well before this.
constexpr auto kQuiet = 1500ms;

// The luma a 0xRRGGBB colour gets in BT.709 with video range, as the host converts it.
double lumaOf(std::uint32_t rgb) {
  const double red = (rgb >> 16) & 0xFF;
  const double green = (rgb >> 8) & 0xFF;
  const double blue = rgb & 0xFF;
  return 16 + 219 * (0.2126 * red + 0.7152 * green + 0.0722 * blue) / 255;
}

double meanLuma(const test::TestVideoDecoder::Picture& picture, ScreenRect area) {
  double sum = 0;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      sum += picture.luma[static_cast<std::size_t>(y * picture.stride + x)];
    }
  }
  return sum / (area.width * area.height);
}

// Where a place of the screen lands in a picture `scale` times its size, less the inset.
ScreenRect inside(ScreenRect place, double scale) {
  const auto at = [scale](int length) { return static_cast<int>(length * scale); };
  return {at(place.x) + kInset, at(place.y) + kInset, at(place.width) - 2 * kInset,
          at(place.height) - 2 * kInset};
}

// Each patch shows its colour where it was drawn, and the backdrop shows just right of it.
void expectPatches(const test::TestVideoDecoder::Picture& picture,
                   const std::vector<Patch>& patches, double scale) {
  for (const Patch& patch : patches) {
    SCOPED_TRACE(testing::Message() << "patch " << std::hex << patch.rgb);
    EXPECT_NEAR(meanLuma(picture, inside(patch.place, scale)), lumaOf(patch.rgb), kLumaTolerance);
    const ScreenRect beside{patch.place.x + patch.place.width + 2 * kInset, patch.place.y,
                            5 * kInset, patch.place.height};
    EXPECT_NEAR(meanLuma(picture, inside(beside, scale)), lumaOf(kBackdrop), kLumaTolerance);
  }
}

std::uint64_t uptimeMicros() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        systemClock()->uptime().time_since_epoch())
                                        .count());
}

bool isKey(const host::VideoFrameMessage& frame) {
  return (frame.flags & VideoFrame::keyframe) != 0;
}

Frames videoFrames(const TestPhone& phone) {
  Frames frames;
  for (const auto& message : phone.messages()) {
    if (const auto* frame = std::get_if<host::VideoFrameMessage>(&message)) {
      frames.push_back(*frame);
    }
  }
  return frames;
}

// The picture of `frames[last]`, decoded as the phone does from the key frame before it.
std::optional<test::TestVideoDecoder::Picture> pictureOf(const Frames& frames, std::size_t last,
                                                         VideoCodec codec) {
  std::size_t first = last;
  while (first > 0 && !isKey(frames[first])) --first;
  if (!isKey(frames[first])) return std::nullopt;
  test::TestVideoDecoder decoder(codec);
  for (std::size_t index = first; index <= last; ++index) {
    if (decoder.decode(frames[index].parameterSets, frames[index].payload) != 0) {
      return std::nullopt;
    }
  }
  decoder.flush();
  if (decoder.pictures().size() != last - first + 1) return std::nullopt;
  return decoder.pictures().back();
}

// Draws on the test X server through a connection of its own: windows that no window manager
// touches, each on the screen once the call returns. Used from one thread.
class Painter {
 public:
  explicit Painter(const std::string& displayName) {
    auto opened = x11::XConnection::open(displayName);
    if (auto* made = std::get_if<std::unique_ptr<x11::XConnection>>(&opened)) {
      x_ = std::move(*made);
      gc_ = xcb_generate_id(x_->get());
      xcb_create_gc(x_->get(), gc_, x_->root(), 0, nullptr);
    }
  }

  bool connected() const { return x_ && !x_->lost(); }

  xcb_window_t window(ScreenRect bounds, std::uint32_t rgb) {
    xcb_connection_t* c = x_->get();
    const xcb_window_t made = xcb_generate_id(c);
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(
        c, XCB_COPY_FROM_PARENT, made, x_->root(), static_cast<std::int16_t>(bounds.x),
        static_cast<std::int16_t>(bounds.y), static_cast<std::uint16_t>(bounds.width),
        static_cast<std::uint16_t>(bounds.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        x_->screen().root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, made);
    for (int tries = 0; tries < 200; ++tries) {
      x11::X11Error error;
      auto attributes = x_->awaitReply(xcb_get_window_attributes_reply,
                                       xcb_get_window_attributes(c, made), error, "attributes");
      if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) break;
      std::this_thread::sleep_for(5ms);
    }
    sync();
    return made;
  }

  // Fills part of a window (in its own coordinates); drawn once sync() returns.
  void fill(xcb_window_t window, ScreenRect part, std::uint32_t rgb) {
    xcb_change_gc(x_->get(), gc_, XCB_GC_FOREGROUND, &rgb);
    const xcb_rectangle_t area{static_cast<std::int16_t>(part.x), static_cast<std::int16_t>(part.y),
                               static_cast<std::uint16_t>(part.width),
                               static_cast<std::uint16_t>(part.height)};
    xcb_poly_fill_rectangle(x_->get(), window, gc_, 1, &area);
  }

  // A round trip: every request before it has been carried out.
  void sync() {
    x11::X11Error error;
    x_->awaitReply(xcb_get_input_focus_reply, xcb_get_input_focus(x_->get()), error, "sync");
  }

 private:
  std::unique_ptr<x11::XConnection> x_;
  xcb_gcontext_t gc_ = 0;
};

class ScreenToPhone : public test::DesktopHostTest {
 protected:
  void SetUp() override {
    test::DesktopHostTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    painter = std::make_unique<Painter>(display->displayName());
    ASSERT_TRUE(painter->connected());
    const auto screen = screenSize();
    painter->window({0, 0, screen.first, screen.second}, kBackdrop);
    for (const Patch& patch : kPatches) windows.push_back(painter->window(patch.place, patch.rgb));
  }

  virtual std::pair<int, int> screenSize() const { return {1280, 720}; }

  // The phone's stream information and its first frame, a key frame.
  struct Started {
    StreamInfoMessage info;
    host::VideoFrameMessage first;
  };
  std::optional<Started> started(TestPhone& phone) {
    const auto info = phone.waitFor<StreamInfoMessage>();
    EXPECT_TRUE(info.has_value());
    if (!info) return std::nullopt;
    // The previous stream's last frames (its refinements) may still be untaken; the new stream's
    // first frame is the first one that came after its stream information.
    const std::uint32_t before = lastFrameIDBefore(phone, *info);
    const auto first = phone.waitFor<host::VideoFrameMessage>(
        phone::kHostWait,
        [before](const host::VideoFrameMessage& frame) { return frame.frameID > before; });
    EXPECT_TRUE(first.has_value());
    if (!first) return std::nullopt;
    EXPECT_TRUE(isKey(*first)) << "a stream begins with a key frame";
    return Started{*info, *first};
  }

  // The id of the last frame that arrived before the latest stream information equal to `info`;
  // 0 when none did.
  static std::uint32_t lastFrameIDBefore(const TestPhone& phone, const StreamInfoMessage& info) {
    std::uint32_t last = 0;
    std::uint32_t lastBeforeInfo = 0;
    for (const auto& message : phone.messages()) {
      if (const auto* frame = std::get_if<host::VideoFrameMessage>(&message)) {
        last = std::max(last, frame->frameID);
      } else if (const auto* announced = std::get_if<StreamInfoMessage>(&message)) {
        if (*announced == info) lastBeforeInfo = last;
      }
    }
    return lastBeforeInfo;
  }

  // Waits until no frame has come for kQuiet; the id of the last one.
  std::uint32_t quiet(TestPhone& phone) {
    for (int wait = 0; wait < 10; ++wait) {
      if (!phone.waitFor<host::VideoFrameMessage>(kQuiet)) break;
    }
    const auto frames = videoFrames(phone);
    return frames.empty() ? 0 : frames.back().frameID;
  }

  std::unique_ptr<Painter> painter;
  std::vector<xcb_window_t> windows;
};

TEST_F(ScreenToPhone, EachColourArrivesWhereItWasDrawn) {
  auto phone = loggedInPhone({.deviceName = "폰",
                              .quality = StreamQuality::balanced,
                              .fps = 30,
                              .codec = VideoCodec::h264});
  const auto start = started(*phone);
  ASSERT_TRUE(start.has_value());
  EXPECT_EQ(start->info.width, 1280);
  EXPECT_EQ(start->info.height, 720);
  const auto picture = pictureOf({start->first}, 0, start->info.codec);
  ASSERT_TRUE(picture.has_value()) << "the first frame decodes on its own";
  ASSERT_EQ(picture->width, 1280);
  ASSERT_EQ(picture->height, 720);
  expectPatches(*picture, kPatches, 1.0);
  EXPECT_THAT(phone->failures(), testing::IsEmpty());
}

TEST_F(ScreenToPhone, AKeyFrameRequestBringsAPictureThatDecodesOnItsOwn) {
  auto phone = loggedInPhone({.deviceName = "폰", .fps = 30, .codec = VideoCodec::h264});
  const auto start = started(*phone);
  ASSERT_TRUE(start.has_value());
  const std::uint32_t before = quiet(*phone);

  ASSERT_TRUE(phone->send(client::RequestKeyframe{}));
  const auto answer = phone->waitFor<host::VideoFrameMessage>(
      phone::kHostWait, [&](const auto& frame) { return frame.frameID > before; });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->flags, VideoFrame::keyframe) << "a key frame, not a refinement";
  EXPECT_FALSE(answer->parameterSets.empty());
  const auto picture = pictureOf({*answer}, 0, start->info.codec);
  ASSERT_TRUE(picture.has_value());
  expectPatches(*picture, kPatches, 1.0);
}

TEST_F(ScreenToPhone, AStillScreenStopsAfterTwoRefinements) {
  auto phone = loggedInPhone({.deviceName = "폰", .fps = 30, .codec = VideoCodec::h264});
  const auto start = started(*phone);
  ASSERT_TRUE(start.has_value());
  quiet(*phone);

  const std::uint64_t drawnAt = uptimeMicros();
  painter->fill(windows[0], {0, 0, kPatches[0].place.width, kPatches[0].place.height}, 0xFFFF00);
  painter->sync();
  const auto afterDrawing = [drawnAt](const host::VideoFrameMessage& frame) {
    return frame.captureMicros > drawnAt;
  };
  for (int refinements = 0; refinements < 2;) {
    const auto frame = phone->waitFor<host::VideoFrameMessage>(phone::kHostWait, afterDrawing);
    ASSERT_TRUE(frame.has_value()) << "after " << refinements << " refinements";
    if (frame->flags & VideoFrame::refinement) ++refinements;
  }
  EXPECT_FALSE(phone->waitFor<host::VideoFrameMessage>(kQuiet).has_value())
      << "nothing more while the screen stays still";

  Frames drawn = videoFrames(*phone);
  const auto firstDrawn = std::find_if(drawn.begin(), drawn.end(), afterDrawing);
  ASSERT_NE(firstDrawn, drawn.end());
  const std::size_t lastIndex = drawn.size() - 1;
  std::vector<std::uint8_t> flags;
  for (auto frame = firstDrawn; frame != drawn.end(); ++frame) flags.push_back(frame->flags);
  EXPECT_THAT(flags, testing::ElementsAre(0, VideoFrame::refinement, VideoFrame::refinement));
  for (std::size_t index = 1; index < flags.size(); ++index) {
    const auto& frame = drawn[drawn.size() - flags.size() + index];
    const auto& earlier = drawn[drawn.size() - flags.size() + index - 1];
    EXPECT_GE(frame.captureMicros - earlier.captureMicros, 200'000u) << "220 ms apart";
  }
  const auto picture = pictureOf(drawn, lastIndex, start->info.codec);
  ASSERT_TRUE(picture.has_value()) << "the refinements continue the stream";
  EXPECT_NEAR(meanLuma(*picture, inside(kPatches[0].place, 1.0)), lumaOf(0xFFFF00), kLumaTolerance);
}

// A screen larger than the low quality's cap, so a change of quality changes the picture's size.
class LargeScreenToPhone : public ScreenToPhone {
 protected:
  static void SetUpTestSuite() {
    display = new x11::test::PrivateXServer(1920, 1080);
    if (!display->displayName().empty()) setenv("DISPLAY", display->displayName().c_str(), 1);
  }

  std::pair<int, int> screenSize() const override { return {1920, 1080}; }
};

TEST_F(LargeScreenToPhone, AnotherQualityRestartsTheStreamAtItsSize) {
  // The phone prefers HEVC; the stream information names the codec the host could make, and the
  // frames decode as that one.
  auto phone = loggedInPhone(
      {.deviceName = "폰", .quality = StreamQuality::low, .fps = 30, .codec = VideoCodec::hevc});
  const auto low = started(*phone);
  ASSERT_TRUE(low.has_value());
  EXPECT_EQ(low->info.width, 1280);
  EXPECT_EQ(low->info.height, 720);
  EXPECT_EQ(low->info.quality, StreamQuality::low);
  const auto small = pictureOf({low->first}, 0, low->info.codec);
  ASSERT_TRUE(small.has_value());
  ASSERT_EQ(small->width, 1280);
  expectPatches(*small, kPatches, 1280.0 / 1920.0);

  ASSERT_TRUE(phone->send(ConfigureMessage{StreamQuality::balanced, 60, 0}));
  const auto welcome = phone->waitFor<host::Welcome>();
  ASSERT_TRUE(welcome.has_value()) << "each start announces the display again";
  const auto balanced = started(*phone);
  ASSERT_TRUE(balanced.has_value());
  EXPECT_EQ(balanced->info, (StreamInfoMessage{welcome->streamedDisplayID, 1920, 1080,
                                               low->info.codec, StreamQuality::balanced, 60}));
  EXPECT_GT(balanced->first.frameID, low->first.frameID) << "frame ids go on across restarts";
  const auto large = pictureOf({balanced->first}, 0, balanced->info.codec);
  ASSERT_TRUE(large.has_value()) << "the new stream's first frame decodes on its own";
  ASSERT_EQ(large->width, 1920);
  ASSERT_EQ(large->height, 1080);
  expectPatches(*large, kPatches, 1.0);
  EXPECT_THAT(phone->failures(), testing::IsEmpty());
}

// Repaints a window as a mosaic of new colours every 20 ms until it goes, from a thread and an
// X connection of its own: a screen that never stands still, and costs the encoder some bytes.
class Animation {
 public:
  Animation(const std::string& displayName, ScreenRect place) {
    thread_ = std::thread([this, displayName, place] {
      Painter painter(displayName);
      if (!painter.connected()) return;
      const xcb_window_t window = painter.window(place, 0);
      constexpr int kTile = 16;
      std::uint32_t colour = 0;
      while (!stop_.load()) {
        for (int y = 0; y < place.height; y += kTile) {
          for (int x = 0; x < place.width; x += kTile) {
            colour = (colour * 1'103'515'245u + 12'345u) & 0xFFFFFFu;
            painter.fill(window, {x, y, kTile, kTile}, colour);
          }
        }
        painter.sync();
        std::this_thread::sleep_for(20ms);
      }
    });
  }
  ~Animation() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ScreenToPhone, APhoneThatStopsReadingHoldsTheStreamBackUntilItReadsAgain) {
  // Frames in flight without an acknowledgement: the flow gate never lets more than this out.
  constexpr std::size_t kMostInFlight = 6;
  constexpr std::size_t kMostQueuedBytes = 3'000'000;

  Animation moving(display->displayName(), {800, 400, 400, 240});
  auto phone = loggedInPhone({.deviceName = "폰", .fps = 30, .codec = VideoCodec::h264});
  const auto start = started(*phone);
  ASSERT_TRUE(start.has_value());
  const std::uint32_t tenth = start->first.frameID + 10;
  ASSERT_TRUE(phone->waitFor<host::VideoFrameMessage>(phone::kHostWait, [&](const auto& frame) {
    return frame.frameID >= tenth;
  })) << "frames flow while the phone reads";

  phone->pauseReading(true);
  const std::uint64_t pausedAt = uptimeMicros();
  // Pings keep the session alive, as a phone that still talks but does not read would.
  std::uint64_t ping = 0;
  for (const auto until = std::chrono::steady_clock::now() + 3s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
    ASSERT_TRUE(phone->send(client::Ping{++ping}));
  }
  const std::uint64_t resumedAt = uptimeMicros();
  phone->pauseReading(false);

  EXPECT_TRUE(phone->waitFor<host::Pong>(phone::kHostWait, [&](const host::Pong& pong) {
    return pong.value == ping;
  })) << "every ping is answered once the phone reads";
  const auto resumed = phone->waitFor<host::VideoFrameMessage>(
      phone::kHostWait, [&](const auto& frame) { return frame.captureMicros > resumedAt; });
  ASSERT_TRUE(resumed.has_value()) << "the stream goes on once the phone reads again";

  const Frames frames = videoFrames(*phone);
  std::size_t heldFrames = 0;
  std::size_t heldBytes = 0;
  for (const auto& frame : frames) {
    if (frame.captureMicros <= pausedAt || frame.captureMicros > resumedAt) continue;
    ++heldFrames;
    heldBytes += frame.payload.size();
    for (const Bytes& set : frame.parameterSets) heldBytes += set.size();
  }
  EXPECT_LE(heldFrames, kMostInFlight) << "about 90 pictures changed meanwhile";
  EXPECT_LT(heldBytes, kMostQueuedBytes);

  // Nothing was lost on the way: the ids follow each other and every frame decodes in order.
  const auto firstKey = std::find_if(frames.begin(), frames.end(), isKey);
  ASSERT_NE(firstKey, frames.end());
  for (std::size_t index = 1; index < frames.size(); ++index) {
    EXPECT_EQ(frames[index].frameID, frames[index - 1].frameID + 1) << "at " << index;
  }
  const auto last = pictureOf(frames, frames.size() - 1, start->info.codec);
  EXPECT_TRUE(last.has_value()) << "every frame decodes in order";
  EXPECT_THAT(phone->failures(), testing::IsEmpty());
}

}  // namespace
}  // namespace orva
