// The pairing QR bitmap: cut to its dark box with exactly four white modules round it, one
// pixel per module, kept for the last link; and how large the tile shows it.
#include <gmock/gmock.h>

#include <QImage>
#include <optional>
#include <string>
#include <vector>

#include "panel/icons/pair_qr_image.h"
#include "panel/icons/pair_qr_layout.h"
#include "platform/qr/qr_encoder.h"

namespace orva {
namespace {

// A code-like pattern of 5 × 3 pixels, light pixels inside its box included.
const std::vector<std::string> kPattern = {
    "#.###",
    "..#.#",
    "##..#",
};

// Draws kPattern with its top left at (left, top) on white, then converts the whole to the wanted
// format. Margins 0, 7, 3, 1 give an image of 8 × 11 pixels.
QImage patternWithMargins(int left, int top, int right, int bottom,
                          QImage::Format format = QImage::Format_Grayscale8) {
  QImage image(5 + left + right, 3 + top + bottom, QImage::Format_RGB32);
  image.fill(Qt::white);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      if (kPattern[y][x] == '#') image.setPixelColor(left + x, top + y, Qt::black);
    }
  }
  return image.convertToFormat(format);
}

// "#" and "." rows of a grey bitmap.
std::vector<std::string> rowsOf(const QImage& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) {
      const int grey = qGray(image.pixel(x, y));
      // A grey between black and white becomes "?", which no expected row contains, so a result
      // that is not purely black and white fails.
      row += grey == 0 ? '#' : grey == 255 ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

// The expected rows: all light first, then the pattern written over them `quiet` rows down and
// `quiet` columns in. A zone of 4 gives 11 rows of 13 characters.
std::vector<std::string> patternInQuietZone(int quiet) {
  std::vector<std::string> rows(3 + 2 * quiet, std::string(5 + 2 * quiet, '.'));
  for (int y = 0; y < 3; ++y) rows[quiet + y].replace(quiet, 5, kPattern[y]);
  return rows;
}

TEST(PairQRQuietZone, ReplacesAnyMarginWithExactlyTheQuietZone) {
  struct Case {
    int left, top, right, bottom;
  };
  // The margins run from none to wider than the zone, and the last case is uneven: its left side
  // must grow from 0 to 4 while its top shrinks from 7 to 4.
  for (const Case& c : {Case{0, 0, 0, 0}, Case{3, 3, 3, 3}, Case{7, 7, 7, 7}, Case{0, 7, 3, 1}}) {
    SCOPED_TRACE(std::to_string(c.left) + " " + std::to_string(c.top) + " " +
                 std::to_string(c.right) + " " + std::to_string(c.bottom));
    const auto result =
        PairQRImage::withQuietZone(patternWithMargins(c.left, c.top, c.right, c.bottom), 4);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->format(), QImage::Format_Grayscale8);
    EXPECT_EQ(rowsOf(*result), patternInQuietZone(4));
  }
}

TEST(PairQRQuietZone, ReadsAnyImageOverWhiteWithDarkBelowHalfGrey) {
  QImage image(4, 1, QImage::Format_ARGB32);
  image.setPixelColor(0, 0, QColor(127, 127, 127));  // dark
  image.setPixelColor(1, 0, QColor(128, 128, 128));  // light
  // The colour under the zero alpha is black, so reading it without laying the image over white
  // would count this pixel as dark.
  image.setPixelColor(2, 0, QColor(0, 0, 0, 0));     // transparent: the white below
  image.setPixelColor(3, 0, QColor(0, 0, 0));        // dark
  const auto result = PairQRImage::withQuietZone(image, 1);
  ASSERT_TRUE(result.has_value());
  // The dark box runs from pixel 0 to pixel 3 and keeps the two light pixels between them. One
  // module of quiet zone makes it 6 × 3, and the grey of 127 comes out fully black.
  EXPECT_THAT(rowsOf(*result), testing::ElementsAre("......", ".#..#.", "......"));
}

// Without a dark pixel there is no box to cut to, so the result is nullopt rather than a blank
// image. The null and zero-width images end the same way.
TEST(PairQRQuietZone, GivesNothingWithoutADarkPixelOrWithoutPixels) {
  QImage white(9, 9, QImage::Format_Grayscale8);
  white.fill(255);
  EXPECT_EQ(PairQRImage::withQuietZone(white, 4), std::nullopt);
  EXPECT_EQ(PairQRImage::withQuietZone(QImage(), 4), std::nullopt);
  EXPECT_EQ(PairQRImage::withQuietZone(QImage(0, 5, QImage::Format_Grayscale8), 4), std::nullopt);
}

TEST(PairQRImageMake, IsTheModuleMatrixOnePixelPerModuleInsideFourWhiteModules) {
  const auto encoded = QREncoder::encode("https://orva.example/p#AbC-_");
  ASSERT_TRUE(encoded.modules.has_value());
  const QRModules& modules = *encoded.modules;
  const PairQRImage images(QREncoder::encode);
  const auto image = images.make("https://orva.example/p#AbC-_");
  ASSERT_TRUE(image.has_value());
  // Four quiet modules on each side add 8: a code 21 modules wide gives an image of 29 pixels.
  ASSERT_EQ(image->width(), modules.width + 8);
  ASSERT_EQ(image->height(), modules.width + 8);
  for (int y = 0; y < image->height(); ++y) {
    for (int x = 0; x < image->width(); ++x) {
      const bool inCode = x >= 4 && y >= 4 && x < modules.width + 4 && y < modules.width + 4;
      // isDark takes the row before the column, and inCode is tested first so that it is asked
      // only about positions inside the matrix.
      const bool dark = inCode && modules.isDark(y - 4, x - 4);
      ASSERT_EQ(qGray(image->pixel(x, y)), dark ? 0 : 255) << x << "," << y;
    }
  }
}

TEST(PairQREncoder, FailsWithItsReason) {
  EXPECT_EQ(QREncoder::encode("").failure, QREncoder::Failure::empty);
  // The explicit length keeps the NUL inside the view; built from the bare literal, it would end
  // after "a".
  EXPECT_EQ(QREncoder::encode(std::string_view("a\0b", 3)).failure,
            QREncoder::Failure::embeddedNul);
  // Even the largest QR version holds fewer than 3000 bytes.
  EXPECT_EQ(QREncoder::encode(std::string(3000, 'x')).failure, QREncoder::Failure::tooLong);
  const auto small = QREncoder::encode("x");
  ASSERT_TRUE(small.modules.has_value());
  EXPECT_EQ(small.modules->width, 21) << "the smallest version";
  EXPECT_EQ(small.failure, std::nullopt);
}

TEST(PairQRImageCache, EncodesALinkOnceAndKeepsTheLastOneThroughAFailure) {
  std::vector<std::string> encoded;
  // The wrapper records each text passed to the encoder, failing ones included, so the size of
  // `encoded` tells a cached answer from a fresh one.
  PairQRImage images([&](std::string_view text) {
    encoded.emplace_back(text);
    return QREncoder::encode(text);
  });
  const auto first = images.image("https://orva.example/p#one");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(images.image("https://orva.example/p#one"), first);
  EXPECT_EQ(encoded.size(), 1u);

  EXPECT_EQ(images.image(std::string(3000, 'x')), std::nullopt);
  EXPECT_EQ(images.image("https://orva.example/p#one"), first) << "kept through the failure";
  // Two encodes so far: the first link and the text that was too long. Asking for the first link
  // again added none.
  EXPECT_EQ(encoded.size(), 2u);

  EXPECT_TRUE(images.image("https://orva.example/p#two").has_value());
  EXPECT_TRUE(images.image("https://orva.example/p#one").has_value());
  EXPECT_EQ(encoded.size(), 4u) << "one entry: the first link was replaced by the second";
}

// `side` and `edge` are in points, `pixels` is the code's width at one pixel per module, and
// `ratio` is device pixels per point. For {196, 41, 2}, 392 device pixels over 41 modules round
// down to 9 each, so the edge is 41 × 9 / 2 = 184.5. A code too large for one pixel per module
// still gets 1.
TEST(PairQRLayoutTest, WholeDevicePixelsPerModuleAsLargeAsTheTileAllows) {
  struct Case {
    double side;
    int pixels;
    double ratio;
    double edge;
    int pixelsPerModule;
  };
  const Case cases[] = {
      {196, 41, 2, 184.5, 9},  {196, 41, 1, 164, 4},
      {196, 69, 1.5, 184, 4},  {196, 250, 1, 250, 1},  // larger than the tile, clipped by it
      {196, 41, 1.25, 164, 5}, {196, 41, 3, 41 * 14 / 3.0, 14},
      {200, 75, 1.5, 200, 4},  // an exact fit is not rounded down
      {196, 0, 2, 196, 0},     // no code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.side) + " " + std::to_string(c.pixels) + " " +
                 std::to_string(c.ratio));
    const PairQRLayout layout = PairQRLayout::of(c.side, c.pixels, c.ratio);
    EXPECT_DOUBLE_EQ(layout.edge, c.edge);
    EXPECT_EQ(layout.pixelsPerModule, c.pixelsPerModule);
    // Without a code the edge is the tile's whole side while pixelsPerModule is 0, so the equality
    // below would not hold.
    if (c.pixels > 0) {
      EXPECT_DOUBLE_EQ(layout.edge * c.ratio, double(c.pixels) * c.pixelsPerModule)
          << "whole device pixels per module";
    }
  }
}

}  // namespace
}  // namespace orva
