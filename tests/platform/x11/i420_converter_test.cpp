/*
 * Checks the conversion of BGRX pictures into I420: one full-size luma plane and two chroma planes
 * of half the width and height. TestPicture supplies the source and Target the planes, filled
 * beforehand with a marker byte, so that a test sees both what was written and what was left
 * alone. The layout and packing are checked first, then the colours against fixed values and a
 * floating-point formula, and last cropping, scaling, padding, partial conversion and refusals. A
 * refused conversion must return false and leave the target bytes as they were.
 */
#include "platform/x11/i420_converter.h"

#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/x11/i420_layout.h"

namespace orva::x11 {
namespace {

using testing::Each;

struct Rgb {
  std::uint8_t red, green, blue;
};

// A BGRX picture the test fills pixel by pixel; rows may carry padding.
class TestPicture {
 public:
  // The padding is counted in bytes per row. It keeps the 0x5A fill, so a conversion that took
  // padding for pixels would give wrong colours.
  TestPicture(std::int32_t width, std::int32_t height, std::int32_t padding = 0)
      : width_(width),
        height_(height),
        stride_(width * 4 + padding),
        bytes_(static_cast<std::size_t>(stride_ * height), 0x5A) {}

  // Writes the bytes in the order blue, green, red, unused. The position is not checked: x and y
  // must lie inside the picture.
  void set(std::int32_t x, std::int32_t y, Rgb colour) {
    std::uint8_t* pixel = bytes_.data() + y * stride_ + x * 4;
    pixel[0] = colour.blue;
    pixel[1] = colour.green;
    pixel[2] = colour.red;
    pixel[3] = 0;
  }
  void fill(Rgb colour) {
    for (std::int32_t y = 0; y < height_; ++y) {
      for (std::int32_t x = 0; x < width_; ++x) set(x, y, colour);
    }
  }
  // The image points into this picture's bytes, so the picture must outlive it.
  BgraImage image() const { return {bytes_.data(), width_, height_, stride_}; }

 private:
  std::int32_t width_, height_, stride_;
  std::vector<std::uint8_t> bytes_;
};

// Packed planes of a target picture, pre-filled with a value no conversion writes.
struct Target {
  static constexpr std::uint8_t kUntouched = 0xEE;

  // The 16 spare bytes lie past the last plane and reveal a write beyond its end. Both sides must
  // be positive, because the result of packedIn is dereferenced unchecked.
  Target(std::int32_t width, std::int32_t height)
      : layout(I420Layout::of(width, height)), bytes(layout.totalBytes + 16, kUntouched) {
    planes = *I420Planes::packedIn(bytes, width, height);
  }
  std::vector<std::uint8_t> luma() const { return {planes.y, planes.y + layout.lumaBytes}; }
  std::vector<std::uint8_t> blueDiff() const { return {planes.u, planes.u + layout.chromaBytes}; }
  std::vector<std::uint8_t> redDiff() const { return {planes.v, planes.v + layout.chromaBytes}; }

  // The order of these members matters: bytes takes its size from layout, so layout must be
  // initialised first. The planes point into bytes, so a copy of a Target would still refer to the
  // buffer of the first one.
  I420Layout layout;
  std::vector<std::uint8_t> bytes;
  I420Planes planes;
};

TEST(I420Layout, HalvesChromaRoundingUpAndCountsEveryPlane) {
  struct Case {
    std::int32_t width, height;
    std::int32_t chromaWidth, chromaHeight;
    std::size_t total;
  };
  // For 3x5 the luma takes 15 bytes and each chroma plane 2 * 3 = 6, since both halves round up:
  // 27 in all.
  for (const auto& c :
       {Case{1920, 1080, 960, 540, 3'110'400}, Case{2, 2, 1, 1, 6}, Case{1, 1, 1, 1, 3},
        Case{3, 5, 2, 3, 27}, Case{1281, 721, 641, 361, 1'386'403}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const auto layout = I420Layout::of(c.width, c.height);
    EXPECT_EQ(layout.chromaWidth, c.chromaWidth);
    EXPECT_EQ(layout.chromaHeight, c.chromaHeight);
    EXPECT_EQ(layout.lumaBytes, static_cast<std::size_t>(c.width) * c.height);
    EXPECT_EQ(layout.chromaBytes, static_cast<std::size_t>(c.chromaWidth) * c.chromaHeight);
    EXPECT_EQ(layout.totalBytes, c.total);
  }
  // A side of zero or less gives the empty layout, not a negative or wrapped size.
  EXPECT_EQ(I420Layout::of(0, 1080), I420Layout{});
  EXPECT_EQ(I420Layout::of(1920, -2), I420Layout{});
}

TEST(I420Planes, PacksLumaThenBothChromaPlanesIntoABufferLargeEnough) {
  // 6x4 needs 24 bytes of luma and two chroma planes of 3 * 2 = 6, so u starts at 24, v at 30 and
  // the total is 36.
  std::vector<std::uint8_t> buffer(I420Layout::of(6, 4).totalBytes);
  const auto planes = I420Planes::packedIn(buffer, 6, 4);
  ASSERT_TRUE(planes);
  EXPECT_EQ(planes->y, buffer.data());
  EXPECT_EQ(planes->u, buffer.data() + 24);
  EXPECT_EQ(planes->v, buffer.data() + 30);
  EXPECT_EQ(planes->yStride, 6);
  EXPECT_EQ(planes->uStride, 3);
  EXPECT_EQ(planes->vStride, 3);

  // One byte too few must be refused, or the end of the last plane would lie outside the buffer.
  std::vector<std::uint8_t> small(buffer.size() - 1);
  EXPECT_FALSE(I420Planes::packedIn(small, 6, 4));
  EXPECT_FALSE(I420Planes::packedIn(buffer, 0, 4));
}

struct ColourCase {
  const char* name;
  Rgb colour;
  std::uint8_t y, u, v;
};

class I420ColourConversion : public testing::TestWithParam<ColourCase> {};

// The reference values of BT.709 in video range, as a decoder turns them back into the colour.
TEST_P(I420ColourConversion, GivesTheBt709VideoRangeValuesOfTheColour) {
  const auto& c = GetParam();
  // With a single colour each pixel and each block average is the same, so one value must fill
  // each plane.
  TestPicture picture(8, 6);
  picture.fill(c.colour);
  Target target(8, 6);
  I420Converter converter;
  ASSERT_TRUE(converter.convert(picture.image(), target.planes));
  EXPECT_THAT(target.luma(), Each(c.y));
  EXPECT_THAT(target.blueDiff(), Each(c.u));
  EXPECT_THAT(target.redDiff(), Each(c.v));
}

// Video range puts luma between 16 and 235 and chroma between 16 and 240, with 128 for no colour.
// Red gives 16 + 219 * 0.2126 = 62.6, hence y 63; its v reaches the upper end at 128 + 112 = 240,
// and its u is 128 - 25.7, hence 102.
INSTANTIATE_TEST_SUITE_P(Colours, I420ColourConversion,
                         testing::Values(ColourCase{"black", {0, 0, 0}, 16, 128, 128},
                                         ColourCase{"white", {255, 255, 255}, 235, 128, 128},
                                         ColourCase{"grey", {128, 128, 128}, 126, 128, 128},
                                         ColourCase{"red", {255, 0, 0}, 63, 102, 240},
                                         ColourCase{"green", {0, 255, 0}, 173, 42, 26},
                                         ColourCase{"blue", {0, 0, 255}, 32, 240, 118},
                                         ColourCase{"yellow", {255, 255, 0}, 219, 16, 138}),
                         [](const auto& info) { return std::string(info.param.name); });

// The formula in floating point, for the picture as a whole: each pixel's luma, each block's
// colour from its average.
struct Reference {
  static std::uint8_t luma(Rgb c) {
    return static_cast<std::uint8_t>(
        std::lround(16 + 219.0 / 255 * (0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue)));
  }
  // Takes doubles, not an Rgb, so that the average of a block goes in without being rounded first.
  static std::pair<std::uint8_t, std::uint8_t> chroma(double red, double green, double blue) {
    const double y = 0.2126 * red + 0.7152 * green + 0.0722 * blue;
    return {static_cast<std::uint8_t>(std::lround(128 + 224.0 / 255 * (blue - y) / 1.8556)),
            static_cast<std::uint8_t>(std::lround(128 + 224.0 / 255 * (red - y) / 1.5748))};
  }
};

// Widths the vector code covers whole, and ones it leaves a few columns of.
TEST(I420Converter, MatchesTheBt709FormulaWithinOneLevelForEveryPixel) {
  for (const std::int32_t width : {16, 22, 2, 10}) {
    SCOPED_TRACE(width);
    const std::int32_t height = 6;
    TestPicture picture(width, height, /*padding=*/8);
    std::vector<Rgb> colours;
    for (std::int32_t i = 0; i < width * height; ++i) {
      // The casts keep the lowest byte, so the channels jump about: at i = 7 red is 270 - 256 =
      // 14. The multipliers are odd, so a channel repeats no value within the at most 132 pixels,
      // and a pixel read from the wrong place is likely to show.
      const Rgb colour{static_cast<std::uint8_t>(i * 37 + 11),
                       static_cast<std::uint8_t>(i * 91 + 3),
                       static_cast<std::uint8_t>(i * 53 + 200)};
      colours.push_back(colour);
      picture.set(i % width, i / width, colour);
    }
    Target target(width, height);
    I420Converter converter;
    ASSERT_TRUE(converter.convert(picture.image(), target.planes));
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        const int got = target.planes.y[y * target.planes.yStride + x];
        // One level of tolerance leaves the converter free to round differently from lround.
        EXPECT_NEAR(got, Reference::luma(colours[y * width + x]), 1) << x << "," << y;
      }
    }
    for (std::int32_t y = 0; y < height / 2; ++y) {
      for (std::int32_t x = 0; x < width / 2; ++x) {
        double red = 0, green = 0, blue = 0;
        for (const auto& [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
          // Picks the four source pixels of the block: for chroma x 1, y 2 these are columns 2 and
          // 3 of rows 4 and 5. Width and height are even, so no block reaches past the edge.
          const Rgb& c = colours[(2 * y + dy) * width + 2 * x + dx];
          red += c.red / 4.0;
          green += c.green / 4.0;
          blue += c.blue / 4.0;
        }
        const auto [u, v] = Reference::chroma(red, green, blue);
        EXPECT_NEAR(target.planes.u[y * target.planes.uStride + x], u, 1) << x << "," << y;
        EXPECT_NEAR(target.planes.v[y * target.planes.vStride + x], v, 1) << x << "," << y;
      }
    }
  }
}

TEST(I420Converter, GivesEachPixelItsOwnLumaAndEachTwoByTwoBlockTheAverageColour) {
  TestPicture picture(4, 2);
  picture.fill({0, 0, 0});
  // The left block has white on one diagonal and black on the other, the right block is all red.
  // The left average is a grey, so its chroma is 128 although its four lumas differ.
  picture.set(0, 0, {255, 255, 255});
  picture.set(1, 1, {255, 255, 255});
  picture.set(2, 0, {255, 0, 0});
  picture.set(3, 0, {255, 0, 0});
  picture.set(2, 1, {255, 0, 0});
  picture.set(3, 1, {255, 0, 0});
  Target target(4, 2);
  I420Converter converter;
  ASSERT_TRUE(converter.convert(picture.image(), target.planes));
  EXPECT_THAT(target.luma(), testing::ElementsAre(235, 16, 63, 63, 16, 235, 63, 63));
  EXPECT_THAT(target.blueDiff(), testing::ElementsAre(128, 102));
  EXPECT_THAT(target.redDiff(), testing::ElementsAre(128, 240));
}

// Displays with an odd side stream one pixel smaller: that pixel is cut, never scaled away.
TEST(I420Converter, LeavesOutTheOddLastColumnAndRowOfASourceOnePixelLarger) {
  TestPicture picture(5, 3, /*padding=*/12);
  picture.fill({0, 0, 0});
  // The last column and the last row are white, the rest is black. If the 5x3 picture were scaled
  // to 4x2, white would bleed into the edge and lift its luma above 16.
  for (std::int32_t y = 0; y < 3; ++y) picture.set(4, y, {255, 255, 255});
  for (std::int32_t x = 0; x < 5; ++x) picture.set(x, 2, {255, 255, 255});
  Target target(4, 2);
  I420Converter converter;
  ASSERT_TRUE(converter.convert(picture.image(), target.planes));
  EXPECT_THAT(target.luma(), Each(16));
  EXPECT_THAT(target.blueDiff(), Each(128));
}

TEST(I420Converter, ScalesAPictureDownToTheTargetSize) {
  TestPicture picture(16, 8);
  for (std::int32_t y = 0; y < 8; ++y) {
    for (std::int32_t x = 0; x < 16; ++x) {
      // The colour edge at column 8 falls on target column 4 when the size is halved. No target
      // pixel straddles it, so the values must be pure 235 or 16 with no blend between.
      picture.set(x, y, x < 8 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    }
  }
  Target target(8, 4);
  I420Converter converter;
  ASSERT_TRUE(converter.convert(picture.image(), target.planes));
  for (std::int32_t y = 0; y < 4; ++y) {
    SCOPED_TRACE(y);
    const auto* row = target.planes.y + y * target.planes.yStride;
    EXPECT_THAT(std::vector<std::uint8_t>(row, row + 8),
                testing::ElementsAre(235, 235, 235, 235, 16, 16, 16, 16));
  }
}

TEST(I420Converter, WritesNoPaddingOfATargetWithWiderRows) {
  TestPicture picture(4, 4);
  picture.fill({255, 0, 0});
  std::vector<std::uint8_t> y(8 * 4, Target::kUntouched), u(5 * 2, Target::kUntouched),
      v(5 * 2, Target::kUntouched);
  // Luma rows are 8 bytes apart for 4 pixels and chroma rows 5 apart for 2, so 4 and 3 bytes per
  // row are padding that must keep the marker.
  const I420Planes planes{y.data(), 8, u.data(), 5, v.data(), 5, 4, 4};
  I420Converter converter;
  ASSERT_TRUE(converter.convert(picture.image(), planes));
  for (std::int32_t row = 0; row < 4; ++row) {
    EXPECT_THAT(std::vector<std::uint8_t>(y.begin() + row * 8, y.begin() + row * 8 + 8),
                testing::ElementsAre(63, 63, 63, 63, Target::kUntouched, Target::kUntouched,
                                     Target::kUntouched, Target::kUntouched));
  }
  EXPECT_THAT(u, testing::ElementsAre(102, 102, Target::kUntouched, Target::kUntouched,
                                      Target::kUntouched, 102, 102, Target::kUntouched,
                                      Target::kUntouched, Target::kUntouched));
}

// A picture that changed in some rows is converted in those rows only: they come out as a
// whole conversion gives them, and the others are not written.
TEST(I420Converter, ConvertsOnlyTheRowsAskedForAsAWholeConversionWould) {
  TestPicture picture(8, 8);
  for (std::int32_t y = 0; y < 8; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      // Red changes from row to row and green from column to column, so a row or column written to
      // the wrong place would differ from the whole conversion. Blue wraps at the far corner: 7 *
      // 7 * 7 = 343 becomes 87.
      picture.set(x, y,
                  {static_cast<std::uint8_t>(30 * y), static_cast<std::uint8_t>(31 * x),
                   static_cast<std::uint8_t>(7 * x * y)});
    }
  }
  I420Converter converter;
  Target whole(8, 8);
  ASSERT_TRUE(converter.convert(picture.image(), whole.planes));
  Target rows(8, 8);
  // The end row is not included: 2 to 6 means luma rows 2, 3, 4 and 5.
  ASSERT_TRUE(converter.convertRows(picture.image(), rows.planes, 2, 6));
  for (std::int32_t y = 0; y < 8; ++y) {
    SCOPED_TRACE(y);
    const bool asked = y >= 2 && y < 6;
    const auto luma = rows.luma();
    const std::vector<std::uint8_t> got(luma.begin() + y * 8, luma.begin() + y * 8 + 8);
    if (asked) {
      const auto expected = whole.luma();
      EXPECT_EQ(got,
                std::vector<std::uint8_t>(expected.begin() + y * 8, expected.begin() + y * 8 + 8));
    } else {
      EXPECT_THAT(got, Each(Target::kUntouched));
    }
  }
  for (std::int32_t row = 0; row < 4; ++row) {
    SCOPED_TRACE(row);
    const auto slice = [row](const std::vector<std::uint8_t>& plane) {
      return std::vector<std::uint8_t>(plane.begin() + row * 4, plane.begin() + row * 4 + 4);
    };
    // A chroma row serves two luma rows, so luma rows 2 to 5 belong to chroma rows 1 and 2.
    const bool asked = row == 1 || row == 2;
    EXPECT_EQ(slice(rows.blueDiff()),
              asked ? slice(whole.blueDiff()) : std::vector<std::uint8_t>(4, Target::kUntouched));
    EXPECT_EQ(slice(rows.redDiff()),
              asked ? slice(whole.redDiff()) : std::vector<std::uint8_t>(4, Target::kUntouched));
  }
}

TEST(I420Converter, RefusesRowsItCannotConvertAloneWithoutWritingAnything) {
  TestPicture picture(8, 8);
  picture.fill({255, 255, 255});
  I420Converter converter;
  struct Case {
    const char* what;
    std::int32_t targetSide, first, end;
  };
  // An odd first or end row would split the pair of rows that shares a chroma row. The scaled
  // target is refused too, because rows are converted alone only when source and target rows match
  // one to one.
  for (const auto& c : {Case{"odd first row", 8, 1, 4}, Case{"odd end", 8, 2, 5},
                        Case{"past the last row", 8, 4, 10}, Case{"before the first", 8, -2, 2},
                        Case{"backwards", 8, 6, 2}, Case{"a scaled target", 4, 0, 2}}) {
    SCOPED_TRACE(c.what);
    Target target(c.targetSide, c.targetSide);
    EXPECT_FALSE(converter.convertRows(picture.image(), target.planes, c.first, c.end));
    // Compares the whole buffer, the spare bytes after the planes included.
    EXPECT_THAT(target.bytes, Each(Target::kUntouched));
  }
}

TEST(I420Converter, RefusesUnusablePicturesWithoutWritingAnything) {
  TestPicture picture(8, 8);
  picture.fill({255, 255, 255});
  I420Converter converter;
  struct Case {
    const char* what;
    BgraImage source;
    std::int32_t width, height;
  };
  const BgraImage good = picture.image();
  // The stride of 31 is one byte short of 8 pixels at 4 bytes. The 4x4 target is a plain halving
  // of the 8x8 source, so in the source cases the source alone is the reason to refuse.
  for (const auto& c :
       {Case{"odd target width", good, 5, 4}, Case{"odd target height", good, 4, 3},
        Case{"target below two", good, 0, 0}, Case{"no source pixels", {nullptr, 8, 8, 32}, 4, 4},
        Case{"source stride shorter than a row", {good.data, 8, 8, 31}, 4, 4},
        Case{"empty source", {good.data, 0, 8, 32}, 4, 4}}) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes(64, Target::kUntouched);
    // The planes start at 0, 32 and 48 of the 64 bytes, which leaves room for the largest target
    // here. The max keeps the luma stride positive when the width is 0.
    const I420Planes planes{
        bytes.data(), std::max(c.width, 1), bytes.data() + 32, 4, bytes.data() + 48, 4, c.width,
        c.height};
    EXPECT_FALSE(converter.convert(c.source, planes));
    EXPECT_THAT(bytes, Each(Target::kUntouched));
  }
}

}  // namespace
}  // namespace orva::x11
