/*
 * Captures real Xvfb screens and compares pixels, frame status and changed rectangles with what a
 * second client has drawn. Most tests paint a window, open a capturer and take a first frame,
 * which is complete and covers the whole area; only after that does a later frame tell about a
 * single change. Drawing tests share one server and keep to separate places, while those that move
 * the pointer, stop the server or need one lacking a feature start their own. Rectangles and
 * pixels in a frame count from the corner of the captured area, not of the screen.
 */
#include "platform/x11/screen_capturer.h"

#include <gmock/gmock.h>

#include <functional>
#include <future>
#include <vector>

#include "environment/private_x_server.h"
#include "environment/x_test_client.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/x11/cursor_reader.h"
#include "platform/x11/i420_converter.h"
#include "platform/x11/i420_layout.h"
#include "platform/x11/xtest_input_events.h"

namespace orva::x11 {
namespace {

using namespace std::chrono_literals;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;

// Written as 0xRRGGBB. Pure colours make swapped channels show.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kGrey = 0x808080;

// Blue, green and red of one pixel of a picture.
std::vector<std::uint8_t> pixelAt(const BgraImage& image, std::int32_t x, std::int32_t y) {
  // Rows are stride bytes apart, which may be more than width × 4. With a stride of 1280, pixel
  // (103, 77) starts at 77 × 1280 + 103 × 4 = 98972. The fourth byte is left out of comparisons,
  // and the caller keeps x and y inside the image.
  const std::uint8_t* pixel = image.data + y * image.stride + x * 4;
  return {pixel[0], pixel[1], pixel[2]};
}

// Puts the colour in the byte order of pixelAt: kRed, 0xFF0000, becomes {0, 0, 255}. The casts
// keep the low eight bits of each shift.
std::vector<std::uint8_t> bgrOf(std::uint32_t rgb) {
  return {static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
          static_cast<std::uint8_t>(rgb >> 16)};
}

// Stops at the first pixel that differs. An image without pixels passes, so callers depend on
// frameOf to report a capture that failed.
bool allPixels(const BgraImage& image, std::uint32_t rgb) {
  for (std::int32_t y = 0; y < image.height; ++y) {
    for (std::int32_t x = 0; x < image.width; ++x) {
      if (pixelAt(image, x, y) != bgrOf(rgb)) return false;
    }
  }
  return true;
}

// The pointer may stand anywhere on a shared server; leaving it out keeps it from altering the
// pixels compared.
ScreenCapturer::Options withoutCursor(const std::string& displayName = {}) {
  return {.displayName = displayName, .showCursor = false};
}

// Tests that only draw in windows of their own share the process's X server (sharedDisplay), each
// in a place of its own, away from where programs put windows.
// The capturer, or a test failure saying why there is none.
std::unique_ptr<ScreenCapturer> openedOrFailure(ScreenCapturer::OpenResult opened) {
  // ADD_FAILURE marks the test as failed but lets it run on, and the ASSERT macros cannot be used
  // in a function that returns a value. Callers therefore check for null before using the
  // capturer.
  if (auto* error = std::get_if<X11Error>(&opened)) {
    ADD_FAILURE() << error->description;
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<ScreenCapturer>>(opened));
}

// The frame, or an empty one and a test failure saying why there is none.
ScreenCapturer::Frame frameOf(ScreenCapturer::CaptureResult result) {
  // The test goes on with an empty frame after this failure, so the checks that follow may fail as
  // well.
  if (auto* error = std::get_if<X11Error>(&result)) {
    ADD_FAILURE() << error->description;
    return {};
  }
  return std::get<ScreenCapturer::Frame>(std::move(result));
}

class ScreenCapture : public testing::Test {
 protected:
  // Lays slots out three to a row; slot 4 is {1240, 850, 320, 200}. The steps of 340 and 250 leave
  // gaps of 20 and 50 pixels between windows. Slots 0 to 4 reach as far as 1900×1050, which the
  // shared screen has to cover. A new test should take a slot of its own.
  static constexpr ScreenRect place(int slot) {
    return {900 + 340 * (slot % 3), 600 + 250 * (slot / 3), 320, 200};
  }

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use the client
    // without checking it.
    ASSERT_FALSE(test::sharedDisplay().empty()) << "Xvfb did not start";
    ASSERT_TRUE(client.connected()) << "cannot reach the X server at " << test::sharedDisplay();
  }

  std::unique_ptr<ScreenCapturer> open(ScreenRect area) {
    return openedOrFailure(ScreenCapturer::open(area, withoutCursor()));
  }

  test::XTestClient client{test::sharedDisplay()};
};

TEST_F(ScreenCapture, GivesThePixelsOfTheScreenInItsAreaAsBgrx) {
  constexpr ScreenRect kWindow = place(0);
  const Window window = client.paintWindow(kWindow, kRed);
  client.fill(window, {40, 30, 64, 48}, kGreen);
  auto capturer = open(kWindow);
  ASSERT_TRUE(capturer);
  EXPECT_TRUE(capturer->usesSharedMemory());
  const auto frame = frameOf(capturer->capture());
  ASSERT_EQ(frame.status, ScreenCapturer::FrameStatus::complete);
  EXPECT_EQ(frame.image.width, 320);
  EXPECT_EQ(frame.image.height, 200);
  // Padding at the end of a row is allowed, so the stride has a lower bound and no exact value.
  EXPECT_GE(frame.image.stride, 320 * 4);

  struct Probe {
    std::int32_t x, y;
    std::uint32_t rgb;
  };
  // The green part spans x 40 to 103 and y 30 to 77. The probes take its first and last pixel, the
  // red just outside each, and two opposite corners of the picture, so an error of one pixel in
  // either direction shows.
  for (const auto& probe : {Probe{0, 0, kRed}, Probe{319, 199, kRed}, Probe{40, 30, kGreen},
                            Probe{103, 77, kGreen}, Probe{104, 78, kRed}, Probe{39, 30, kRed}}) {
    EXPECT_EQ(pixelAt(frame.image, probe.x, probe.y), bgrOf(probe.rgb))
        << probe.x << "," << probe.y;
  }
}

TEST_F(ScreenCapture, OfAPartOfTheScreenStartsAtThatPartsCorner) {
  constexpr ScreenRect kWindow = place(1);
  const Window window = client.paintWindow(kWindow, kRed);
  client.fill(window, {40, 30, 64, 48}, kGreen);
  auto inside = open({kWindow.x + 40, kWindow.y + 30, 64, 48});
  ASSERT_TRUE(inside);
  EXPECT_TRUE(allPixels(frameOf(inside->capture()).image, kGreen));

  // The area starts 100 right and 70 down in the window, and green ends at 103 and 77. Columns 0
  // to 3 and rows 0 to 7 are therefore green, with red from column 4 or row 8 on.
  auto straddling = open({kWindow.x + 100, kWindow.y + 70, 8, 16});
  ASSERT_TRUE(straddling);
  const auto frame = frameOf(straddling->capture());
  EXPECT_EQ(pixelAt(frame.image, 3, 7), bgrOf(kGreen));
  EXPECT_EQ(pixelAt(frame.image, 4, 7), bgrOf(kRed));
  EXPECT_EQ(pixelAt(frame.image, 3, 8), bgrOf(kRed));
}

TEST_F(ScreenCapture, IsCompleteAtFirstThenIdleUntilSomethingIsDrawnInTheArea) {
  constexpr ScreenRect kWindow = place(2);
  const Window window = client.paintWindow(kWindow, kGrey);
  auto capturer = open(kWindow);
  ASSERT_TRUE(capturer);

  const auto first = frameOf(capturer->capture());
  EXPECT_EQ(first.status, ScreenCapturer::FrameStatus::complete);
  EXPECT_THAT(first.changed, ElementsAre(ScreenRect{0, 0, 320, 200}));

  const auto still = frameOf(capturer->capture());
  EXPECT_EQ(still.status, ScreenCapturer::FrameStatus::idle);
  EXPECT_THAT(still.changed, IsEmpty());
  // An idle frame still carries the full picture, in the same memory as the frame before. A frame
  // is thus a view of the capturer's buffer, not a copy to keep across captures.
  EXPECT_EQ(still.image.data, first.image.data);
  EXPECT_TRUE(allPixels(still.image, kGrey));

  // Window and area coincide here, so the rectangle drawn in window coordinates is the one
  // reported in area coordinates.
  client.fill(window, {100, 50, 30, 20}, kBlue);
  const auto drawn = frameOf(capturer->capture());
  EXPECT_EQ(drawn.status, ScreenCapturer::FrameStatus::complete);
  EXPECT_THAT(drawn.changed, ElementsAre(ScreenRect{100, 50, 30, 20}));
  EXPECT_EQ(pixelAt(drawn.image, 110, 60), bgrOf(kBlue));

  // A change is reported once; the capture that fetched it has used it up.
  EXPECT_EQ(frameOf(capturer->capture()).status, ScreenCapturer::FrameStatus::idle);
}

TEST_F(ScreenCapture, StaysIdleWhileOnlyTheScreenBesideItsAreaChanges) {
  constexpr ScreenRect kWindow = place(3);
  const Window window = client.paintWindow(kWindow, kGrey);
  auto capturer = open({kWindow.x, kWindow.y, 100, 100});
  ASSERT_TRUE(capturer);
  // Uses up the first frame, which is complete whatever was drawn; otherwise the idle check below
  // could not hold.
  frameOf(capturer->capture());

  client.fill(window, {150, 120, 40, 40}, kBlue);
  EXPECT_EQ(frameOf(capturer->capture()).status, ScreenCapturer::FrameStatus::idle);

  // Covers x 90 to 109 and y 95 to 114, across the corner of the 100×100 area. Clipped to the
  // area, that leaves 10×5 at (90, 95).
  client.fill(window, {90, 95, 20, 20}, kBlue);
  const auto frame = frameOf(capturer->capture());
  EXPECT_EQ(frame.status, ScreenCapturer::FrameStatus::complete);
  EXPECT_THAT(frame.changed, ElementsAre(ScreenRect{90, 95, 10, 5}));
}

TEST_F(ScreenCapture, ConvertsToI420InTheCallersBuffer) {
  constexpr ScreenRect kWindow = place(4);
  client.paintWindow(kWindow, kRed);
  auto capturer = open({kWindow.x, kWindow.y, 161, 99});  // odd sides stream one smaller
  ASSERT_TRUE(capturer);
  const auto frame = frameOf(capturer->capture());
  // I420 has one chroma sample for each 2×2 block, so both sides must be even. The planes are
  // 160×98 while the image stays 161×99, and the converter leaves out the last column and row.
  std::vector<std::uint8_t> buffer(I420Layout::of(160, 98).totalBytes);
  const auto planes = I420Planes::packedIn(buffer, 160, 98);
  ASSERT_TRUE(planes);
  I420Converter converter;
  ASSERT_TRUE(converter.convert(frame.image, *planes));
  const auto layout = I420Layout::of(160, 98);
  // Pure red in BT.709 limited range gives Y = 16 + 219 × 0.2126 ≈ 63, U = 128 − 224 × 0.2126 /
  // 1.8556 ≈ 102 and V = 128 + 112 = 240. U is read right after the luma and V from the end of the
  // buffer, so swapped planes would fail too.
  EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + layout.lumaBytes),
              Each(63));
  EXPECT_THAT(std::vector<std::uint8_t>(buffer.begin() + layout.lumaBytes,
                                        buffer.begin() + layout.lumaBytes + layout.chromaBytes),
              Each(102));
  EXPECT_THAT(std::vector<std::uint8_t>(buffer.end() - layout.chromaBytes, buffer.end()),
              Each(240));
}

TEST_F(ScreenCapture, OfAnAreaNotWhollyOnTheScreenFailsAsOutsideTheScreen) {
  const ScreenRect screen = client.screenBounds();
  // The first two areas pass the right and bottom edges by one pixel: (width − 100) + 101 = width
  // + 1. The others start one pixel too early, have no width, or are one pixel wider than the
  // screen.
  for (const ScreenRect area :
       {ScreenRect{screen.width - 100, 0, 101, 50}, ScreenRect{0, screen.height - 10, 50, 11},
        ScreenRect{-1, 0, 50, 50}, ScreenRect{0, -1, 50, 50}, ScreenRect{10, 10, 0, 50},
        ScreenRect{0, 0, screen.width + 1, screen.height}}) {
    SCOPED_TRACE(area.description());
    auto opened = ScreenCapturer::open(area, withoutCursor());
    ASSERT_TRUE(std::holds_alternative<X11Error>(opened));
    EXPECT_EQ(std::get<X11Error>(opened).kind, X11Error::Kind::outsideScreen);
  }
  // An area that ends exactly at the screen's edges is allowed, so the limits above are tight.
  EXPECT_TRUE(std::holds_alternative<std::unique_ptr<ScreenCapturer>>(
      ScreenCapturer::open(screen, withoutCursor())));
}

TEST(ScreenCaptureWithoutServer, FailsToOpenAsNoDisplay) {
  // This display number has to be one that no server on the machine uses. The test has no fixture,
  // so it runs without Xvfb.
  auto opened = ScreenCapturer::open({0, 0, 10, 10}, withoutCursor(":64999"));
  ASSERT_TRUE(std::holds_alternative<X11Error>(opened));
  EXPECT_EQ(std::get<X11Error>(opened).kind, X11Error::Kind::noDisplay);
}

// Servers that lack what capture prefers or needs, each of the test's own.
class ScreenCaptureOnALesserServer : public testing::Test {};

TEST_F(ScreenCaptureOnALesserServer, WithoutSharedMemoryCapturesThroughPlainRequests) {
  // Extensions are chosen when a server starts, so leaving one out takes a separate server.
  test::PrivateXServer server(640, 480, 24, {"-extension", "MIT-SHM"});
  ASSERT_FALSE(server.displayName().empty()) << "Xvfb did not start";
  test::XTestClient client(server.displayName());
  ASSERT_TRUE(client.connected());
  const Window window = client.paintWindow({100, 100, 64, 32}, kGreen);
  auto opened = ScreenCapturer::open({100, 100, 64, 32}, withoutCursor(server.displayName()));
  // The streamed message is evaluated only when the check fails. On success the variant holds no
  // error, and std::get would throw.
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ScreenCapturer>>(opened))
      << std::get<X11Error>(opened).description;
  // The variant keeps ownership and this is just a reference into it. It was declared after server
  // and client, so the capturer is destroyed while the server still runs.
  auto& capturer = *std::get<std::unique_ptr<ScreenCapturer>>(opened);
  EXPECT_FALSE(capturer.usesSharedMemory());
  auto first = std::get<ScreenCapturer::Frame>(capturer.capture());
  EXPECT_TRUE(allPixels(first.image, kGreen));

  client.fill(window, {0, 0, 8, 8}, kBlue);
  auto drawn = std::get<ScreenCapturer::Frame>(capturer.capture());
  EXPECT_EQ(drawn.status, ScreenCapturer::FrameStatus::complete);
  // Blue covers 0 to 7 both ways, so these are its last pixel and the first one past its corner.
  EXPECT_EQ(pixelAt(drawn.image, 7, 7), bgrOf(kBlue));
  EXPECT_EQ(pixelAt(drawn.image, 8, 8), bgrOf(kGreen));
}

TEST_F(ScreenCaptureOnALesserServer, FailsToOpenWithTheReasonItCannot) {
  struct Case {
    const char* what;
    int depth;
    std::vector<std::string> arguments;
    X11Error::Kind kind;
  };
  // Each server departs from what capture needs in one respect, so the error kind can be put down
  // to that alone.
  for (const auto& c :
       {Case{"no DAMAGE", 24, {"-extension", "DAMAGE"}, X11Error::Kind::missingExtension},
        Case{"16-bit pixels", 16, {}, X11Error::Kind::unsupportedFormat}}) {
    SCOPED_TRACE(c.what);
    test::PrivateXServer server(320, 240, c.depth, c.arguments);
    ASSERT_FALSE(server.displayName().empty()) << "Xvfb did not start";
    auto opened = ScreenCapturer::open({0, 0, 320, 240}, withoutCursor(server.displayName()));
    ASSERT_TRUE(std::holds_alternative<X11Error>(opened));
    EXPECT_EQ(std::get<X11Error>(opened).kind, c.kind) << std::get<X11Error>(opened).description;
  }
}

// Tests that move the pointer or change the screen's size run on a server of their own.
class PrivateScreenCapture : public testing::Test {
 protected:
  static constexpr ScreenRect kArea{100, 100, 200, 160};

  void SetUp() override {
    // The order matters: the client needs the server's display name, and the grey window gives a
    // plain background on which any other colour is the pointer or a later drawing.
    server = std::make_unique<test::PrivateXServer>();
    ASSERT_FALSE(server->displayName().empty()) << "Xvfb did not start";
    client = std::make_unique<test::XTestClient>(server->displayName());
    ASSERT_TRUE(client->connected());
    client->paintWindow(kArea, kGrey);
  }

  std::unique_ptr<ScreenCapturer> open(bool showCursor) {
    return openedOrFailure(ScreenCapturer::open(
        kArea, {.displayName = server->displayName(), .showCursor = showCursor}));
  }

  // Where the pointer's picture lies within the area.
  ScreenRect cursorInArea() {
    // Asks the server afresh through a connection of its own, so the answer is the pointer's place
    // at the time of the call. Tests that need the old place must call this before they move the
    // pointer.
    auto reader = CursorReader::open(server->displayName());
    auto image = std::get<CursorImage>(std::get<std::unique_ptr<CursorReader>>(reader)->image());
    EXPECT_TRUE(image.visible()) << "the server shows no pointer";
    // Subtracts the area's corner, so that screen position (150, 150) becomes (50, 50), comparable
    // with a frame's changed rectangles.
    return image.bounds().relativeTo({kArea.x, kArea.y});
  }

  // Members are destroyed in reverse order, so the client disconnects before its server ends.
  std::unique_ptr<test::PrivateXServer> server;
  std::unique_ptr<test::XTestClient> client;
};

TEST_F(PrivateScreenCapture, DrawsThePointerIntoThePictureOnlyWhenAskedTo) {
  client->movePointer({200, 180});
  auto plain = open(false);
  auto withCursor = open(true);
  ASSERT_TRUE(plain && withCursor);
  EXPECT_TRUE(allPixels(frameOf(plain->capture()).image, kGrey));

  const auto frame = frameOf(withCursor->capture());
  const ScreenRect cursor = cursorInArea();
  // Without this flag the loop would also pass on an entirely grey picture, in which no pointer
  // was drawn.
  bool drawnInside = false;
  for (std::int32_t y = 0; y < frame.image.height; ++y) {
    for (std::int32_t x = 0; x < frame.image.width; ++x) {
      if (pixelAt(frame.image, x, y) == bgrOf(kGrey)) continue;
      EXPECT_TRUE(cursor.contains(ScreenPoint{x, y})) << x << "," << y;
      drawnInside = true;
    }
  }
  EXPECT_TRUE(drawnInside);
}

// Moved by a device (a mouse, or the synthetic input a phone's pointer becomes), which the
// capture hears: the very next look has it.
TEST_F(PrivateScreenCapture, APointerThatMovesMakesThePictureCompleteWhereItWasAndIs) {
  XTestInputEvents device(server->displayName());
  // Waiting for the server makes sure the motion has been handled before the next capture; the
  // capturer uses another connection, and X keeps no order between connections. The ASSERT leaves
  // just the lambda, not the test.
  const auto moveTo = [&](ScreenPoint place) {
    ASSERT_TRUE(device.moveTo(place));
    device.awaitServer();
  };
  moveTo({150, 150});
  auto capturer = open(true);
  ASSERT_TRUE(capturer);
  frameOf(capturer->capture());
  const ScreenRect before = cursorInArea();
  // Being idle here shows that nothing is pending, so the next change comes from the move alone.
  ASSERT_EQ(frameOf(capturer->capture()).status, ScreenCapturer::FrameStatus::idle);

  moveTo({230, 200});
  const auto moved = frameOf(capturer->capture());
  EXPECT_EQ(moved.status, ScreenCapturer::FrameStatus::complete);
  // Two rectangles are expected, the old place first: there the pointer is erased, at the new one
  // it is drawn.
  EXPECT_THAT(moved.changed, ElementsAre(before, cursorInArea()));
  ASSERT_EQ(frameOf(capturer->capture()).status, ScreenCapturer::FrameStatus::idle);

  // Gone from the area: the picture loses it, then stays as it is.
  moveTo({600, 500});
  const auto left = frameOf(capturer->capture());
  EXPECT_EQ(left.status, ScreenCapturer::FrameStatus::complete);
  EXPECT_TRUE(allPixels(left.image, kGrey));
  EXPECT_EQ(frameOf(capturer->capture()).status, ScreenCapturer::FrameStatus::idle);
  // The area ends at x = 300 and y = 260, so this move runs from one place outside it to another
  // and must not count as a change.
  moveTo({700, 500});
  EXPECT_EQ(frameOf(capturer->capture()).status, ScreenCapturer::FrameStatus::idle);
}

// A program's warp moves no device and is not heard: a still pointer's place was asked at the
// end of the look before, so the warp shows one look later, and then where it went.
TEST_F(PrivateScreenCapture, APointerWarpedByAProgramIsDrawnWhereItWentByTheSecondLook) {
  client->movePointer({150, 150});
  auto capturer = open(true);
  ASSERT_TRUE(capturer);
  frameOf(capturer->capture());
  const ScreenRect before = cursorInArea();

  client->movePointer({230, 200});
  std::vector<ScreenRect> changed;
  // Gathers the changes of both looks, so the test fixes their order and total but not which look
  // brings which. The third look must then be idle.
  for (int look = 0; look < 2; ++look) {
    const auto frame = frameOf(capturer->capture());
    changed.insert(changed.end(), frame.changed.begin(), frame.changed.end());
  }
  EXPECT_THAT(changed, ElementsAre(before, cursorInArea()));
  EXPECT_EQ(frameOf(capturer->capture()).status, ScreenCapturer::FrameStatus::idle);
}

// A capture that waits for news instead of looking hears of a drawing and of a device moving the
// pointer, and of each again after it looked; the look after the news has the change.
TEST_F(PrivateScreenCapture, IsToldOfADrawingAndOfADeviceMovingThePointer) {
  // Painted again to get a window to draw in, as SetUp does not keep the one it made.
  const Window window = client->paintWindow(kArea, kGrey);
  XTestInputEvents device(server->displayName());
  ASSERT_TRUE(device.moveTo({150, 150}));
  device.awaitServer();
  const auto queue = SerialQueue::make("capture");
  auto capturer = open(true);
  ASSERT_TRUE(capturer);

  struct Case {
    const char* what;
    std::function<void()> change;
  };
  for (const auto& c : {Case{"a drawing",
                             [&] {
                               client->fill(window, {10, 10, 40, 20}, kBlue);
                             }},
                        Case{"a device moving the pointer",
                             [&] {
                               ASSERT_TRUE(device.moveTo({230, 200}));
                             }},
                        Case{"another drawing", [&] {
                               client->fill(window, {10, 10, 40, 20}, kRed);
                             }}}) {
    SCOPED_TRACE(c.what);
    // A promise can be fulfilled once, so each case gets a new one, and a second call for the same
    // registration would throw. The callback shares ownership, which keeps the promise alive
    // should the call come after this round has ended.
    auto told = std::make_shared<std::promise<void>>();
    queue->sync([&] {
      // Looks until nothing is left over from opening or from the case before; otherwise old news
      // could set off the callback before the change is made.
      while (frameOf(capturer->capture()).status != ScreenCapturer::FrameStatus::idle) {
      }
      EXPECT_TRUE(capturer->whenNews(queue, [told] { told->set_value(); }));
    });
    c.change();
    // Waits on the test's thread, outside the queue, because the callback needs the queue free to
    // run. Ten seconds is a limit, not a delay: the wait ends as soon as the callback has run.
    ASSERT_EQ(told->get_future().wait_for(10s), std::future_status::ready);
    EXPECT_EQ(queue->sync([&] { return frameOf(capturer->capture()).status; }),
              ScreenCapturer::FrameStatus::complete);
  }
  // The capturer is destroyed on the queue it was used from, so this cannot overlap with work of
  // its own there.
  queue->sync([&] { capturer.reset(); });
}

// Only the rows that changed are fetched again: whatever was drawn where, and with the pointer
// standing inside the drawing or beside it, the picture holds exactly what a capture of the
// whole area from scratch holds, the pointer drawn once.
TEST_F(PrivateScreenCapture, APictureFetchedInChangedRowsEqualsOneFetchedWhole) {
  const Window window = client->paintWindow(kArea, kGrey);
  client->movePointer({150, 150});
  auto capturer = open(true);
  ASSERT_TRUE(capturer);
  frameOf(capturer->capture());

  struct Step {
    const char* what;
    std::vector<ScreenRect> drawn;  // in the window
    std::uint32_t rgb;
  };
  // The pointer is at (50, 50) in the area. The steps draw in rows 5 to 16 above it, in rows 40 to
  // 69 but right of it from x = 120, then over it, and last in rows 0 and 150 to 151 at once. The
  // capturer is kept across steps, so an error in one would still show in the next.
  for (const auto& step : {Step{"above the pointer", {{10, 5, 60, 12}}, kBlue},
                           Step{"across the pointer's rows", {{120, 40, 50, 30}}, kGreen},
                           Step{"over the pointer", {{30, 35, 60, 40}}, kRed},
                           Step{"rows far apart", {{0, 0, 5, 1}, {0, 150, 200, 2}}, kBlue}}) {
    SCOPED_TRACE(step.what);
    for (const ScreenRect& part : step.drawn) client->fill(window, part, step.rgb);
    const auto frame = frameOf(capturer->capture());
    ASSERT_EQ(frame.status, ScreenCapturer::FrameStatus::complete);

    // A new capturer's first frame is fetched whole, which makes it the reference. It shows the
    // pointer as well, so a pointer drawn twice or left behind counts as a difference.
    auto whole = open(true);
    ASSERT_TRUE(whole);
    const auto fresh = frameOf(whole->capture());
    for (std::int32_t y = 0; y < kArea.height; ++y) {
      for (std::int32_t x = 0; x < kArea.width; ++x) {
        // Stops at the first pixel that differs instead of reporting up to 200 × 160 = 32000 of
        // them.
        ASSERT_EQ(pixelAt(frame.image, x, y), pixelAt(fresh.image, x, y)) << x << "," << y;
      }
    }
  }
}

TEST_F(PrivateScreenCapture, FailsAsLostEveryTimeOnceTheServerIsGone) {
  auto capturer = open(false);
  ASSERT_TRUE(capturer);
  frameOf(capturer->capture());
  // The client goes first, so that it closes its connection while the server is still there.
  client.reset();
  server.reset();
  // The second attempt shows that the error lasts and that capturing again after a loss still
  // returns. The result is examined directly, since frameOf would count the expected error as a
  // test failure.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto result = capturer->capture();
    ASSERT_TRUE(std::holds_alternative<X11Error>(result));
    EXPECT_EQ(std::get<X11Error>(result).kind, X11Error::Kind::connectionLost);
  }
}

}  // namespace
}  // namespace orva::x11
