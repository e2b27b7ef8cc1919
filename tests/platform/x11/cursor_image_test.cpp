/*
 * Checks where a cursor's picture lies on the screen and how it is blended into a frame of pixels.
 * The drawing tests make a cursor of one flat colour, draw it into a small frame and read single
 * pixels back. Positions are in screen coordinates, so drawing takes off both the cursor's hot
 * spot and the frame's own origin.
 */
#include "platform/x11/cursor_image.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

namespace orva::x11 {
namespace {

using testing::Each;
using testing::ElementsAre;

// A frame of BGRX pixels inside a larger buffer, so writes past its edges would show.
class Frame {
 public:
  static constexpr std::uint8_t kGuard = 0x77;

  // The whole buffer starts as guard bytes and the pixels are then overwritten, which leaves
  // guards only in the 64 bytes before and after them.
  Frame(std::int32_t width, std::int32_t height, std::uint8_t grey)
      : width_(width),
        height_(height),
        bytes_(static_cast<std::size_t>(width * height * 4 + 2 * kMargin), kGuard) {
    for (std::int32_t i = 0; i < width * height; ++i) {
      std::uint8_t* pixel = start() + i * 4;
      pixel[0] = pixel[1] = pixel[2] = grey;
      pixel[3] = 0;
    }
  }

  // Rows follow each other without padding, so a write past the right edge of a row lands in the
  // next row. The guards miss that; only reading the pixels shows it.
  BgraPixels pixels() { return {start(), width_, height_, width_ * 4}; }
  // Blue, green and red of one pixel.
  std::vector<std::uint8_t> at(std::int32_t x, std::int32_t y) {
    const std::uint8_t* pixel = start() + (y * width_ + x) * 4;
    return {pixel[0], pixel[1], pixel[2]};
  }
  bool guardsIntact() const {
    const auto isGuard = [](std::uint8_t byte) { return byte == kGuard; };
    return std::all_of(bytes_.begin(), bytes_.begin() + kMargin, isGuard) &&
           std::all_of(bytes_.end() - kMargin, bytes_.end(), isGuard);
  }

 private:
  static constexpr std::ptrdiff_t kMargin = 64;
  std::uint8_t* start() { return bytes_.data() + kMargin; }

  std::int32_t width_, height_;
  std::vector<std::uint8_t> bytes_;
};

CursorImage cursorOf(std::int32_t width, std::int32_t height, std::uint32_t argb) {
  CursorImage cursor;
  cursor.width = width;
  cursor.height = height;
  cursor.pixels.assign(static_cast<std::size_t>(width * height), argb);
  return cursor;
}

TEST(CursorImage, LiesWhereItsHotSpotPutsIt) {
  auto cursor = cursorOf(24, 32, 0xFF000000);
  cursor.position = {500, 300};
  cursor.hotSpot = {4, 2};
  EXPECT_EQ(cursor.bounds(), (ScreenRect{496, 298, 24, 32}));
}

TEST(CursorImage, IsVisibleWhenAnyPixelShows) {
  auto cursor = cursorOf(4, 4, 0);
  EXPECT_FALSE(cursor.visible());
  // Index 9 is the second pixel of the third row: one pixel that shows is enough.
  cursor.pixels[9] = 0x40404040;
  EXPECT_TRUE(cursor.visible());
  EXPECT_FALSE(CursorImage{}.visible());
}

struct BlendCase {
  const char* what;
  std::uint32_t cursor;  // premultiplied ARGB
  std::uint8_t background;
  std::vector<std::uint8_t> shown;  // blue, green, red
};

class CursorBlending : public testing::TestWithParam<BlendCase> {};

TEST_P(CursorBlending, LaysPremultipliedColourOverTheFrame) {
  const auto& c = GetParam();
  Frame frame(2, 1, c.background);
  auto cursor = cursorOf(1, 1, c.cursor);
  cursor.drawInto(frame.pixels(), {0, 0});
  EXPECT_EQ(frame.at(0, 0), c.shown);
  EXPECT_EQ(frame.at(1, 0), std::vector<std::uint8_t>(3, c.background));
}

// The colour is already multiplied by alpha, so a channel becomes cursor + background * (255 -
// alpha) / 255. Half black over white gives 0 + 127 = 127, and half white over white 128 + 127 =
// 255. In the last case alpha is 16 and the sum 255 + 239 = 494 has to be held at 255, not
// wrapped.
INSTANTIATE_TEST_SUITE_P(
    Cases, CursorBlending,
    testing::Values(BlendCase{"opaque replaces", 0xFF102030, 200, {0x30, 0x20, 0x10}},
                    BlendCase{"transparent leaves", 0x00000000, 200, {200, 200, 200}},
                    BlendCase{"half white over black", 0x80808080, 0, {128, 128, 128}},
                    BlendCase{"half white over white", 0x80808080, 255, {255, 255, 255}},
                    BlendCase{"half black over white", 0x80000000, 255, {127, 127, 127}},
                    BlendCase{
                        "colour brighter than alpha saturates", 0x10FFFFFF, 255, {255, 255, 255}}));

TEST(CursorImage, IsDrawnAtItsPlaceInAFrameThatStartsElsewhereOnTheScreen) {
  Frame frame(4, 4, 0);
  auto cursor = cursorOf(2, 2, 0xFFFFFFFF);
  // Less the hot spot the cursor starts at 1921,12, and less the frame's origin at 1,2, so it
  // covers columns 1 and 2 of rows 2 and 3.
  cursor.position = {1922, 13};  // the second display starts at 1920,10
  cursor.hotSpot = {1, 1};
  cursor.drawInto(frame.pixels(), {1920, 10});
  for (std::int32_t y = 0; y < 4; ++y) {
    for (std::int32_t x = 0; x < 4; ++x) {
      const bool covered = (x == 1 || x == 2) && (y == 2 || y == 3);
      EXPECT_EQ(frame.at(x, y), std::vector<std::uint8_t>(3, covered ? 255 : 0)) << x << "," << y;
    }
  }
}

TEST(CursorImage, IsCutAtTheFrameEdgesWithoutWritingPastThem) {
  // At -3,-3 only the last two rows and columns of the cursor fall inside the frame, at 3,3 only
  // its first pixel, and in the last two places nothing does.
  for (const ScreenPoint place : {ScreenPoint{-3, -3}, ScreenPoint{3, 3}, ScreenPoint{-3, 3},
                                  ScreenPoint{40, 40}, ScreenPoint{-40, 0}}) {
    SCOPED_TRACE(testing::Message() << place.x << "," << place.y);
    Frame frame(4, 4, 0);
    auto cursor = cursorOf(5, 5, 0xFFFFFFFF);
    cursor.position = place;
    cursor.drawInto(frame.pixels(), {0, 0});
    EXPECT_TRUE(frame.guardsIntact());
    const ScreenRect shown = cursor.bounds().intersection({0, 0, 4, 4});
    for (std::int32_t y = 0; y < 4; ++y) {
      for (std::int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(frame.at(x, y)[0], shown.contains(ScreenPoint{x, y}) ? 255 : 0);
      }
    }
  }
}

TEST(CursorImage, WithPixelsThatDoNotMatchItsSizeDrawsNothing) {
  Frame frame(4, 4, 9);
  auto cursor = cursorOf(2, 2, 0xFFFFFFFF);
  // Width 3 and height 2 call for six pixels where four are held, so drawing by the stated size
  // would read past the end.
  cursor.width = 3;
  cursor.drawInto(frame.pixels(), {0, 0});
  for (std::int32_t y = 0; y < 4; ++y) {
    for (std::int32_t x = 0; x < 4; ++x) EXPECT_THAT(frame.at(x, y), Each(9));
  }
}

}  // namespace
}  // namespace orva::x11
