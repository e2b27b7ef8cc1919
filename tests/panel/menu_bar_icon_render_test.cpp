// The tray images as a tray host gets them: pixmaps at its size and device pixel ratio, the
// lettering in the desktop's ink whatever colour the artwork has, badges in their own colours.
#include <gmock/gmock.h>

#include <QIcon>
#include <QLineF>
#include <QPixmap>
#include <filesystem>
#include <fstream>
#include <string>

#include "icon_renders.h"
#include "menu_texts_fixture.h"
#include "panel/icons/icon_artwork.h"
#include "panel/icons/menu_bar_icon_drawing.h"
#include "panel/icons/menu_bar_icon_images.h"
#include "panel/icons/menu_bar_icon_layers.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using MenuBarIcon::Kind;
using MenuBarIcon::Layer;
using MenuBarIcon::Mark;

// Test artwork in the artwork's 17 × 18 space: the lettering a red block on the left, each badge
// a block of its own colour in the lower right, apart from the lettering.
const QRectF kLettersBlock(1, 1, 7, 16);
// The badge block spans x 10.5 to 16.5 while the lettering ends at x 8, so the centre of either
// block, which the tests sample, lies well inside a single colour with no smoothed edge near it.
const QRectF kBadgeBlock(10.5, 11.5, 6, 6);
// Both badge colours are opaque and differ from each other and from the red lettering, so a
// sampled pixel can be compared for equality and a swapped badge would show.
const QColor kCheckColour(0, 160, 60);
const QColor kCrossColour(30, 60, 230);

// The view box equals the 17 × 18 artwork space, so the block's coordinates go into the file
// unscaled.
std::string blockSvg(const QRectF& block, const QColor& colour) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"17\" height=\"18\" "
         "viewBox=\"0 0 17 18\"><rect x=\"" +
         std::to_string(block.x()) + "\" y=\"" + std::to_string(block.y()) + "\" width=\"" +
         std::to_string(block.width()) + "\" height=\"" + std::to_string(block.height()) +
         "\" fill=\"" + colour.name().toStdString() + "\"/></svg>\n";
}

struct Sheet {
  ColorScheme scheme;
  int ratio;
};
// Gives for example "dark_x2", which serves both in failure traces and in the names of the saved
// renders.
std::string nameOf(const Sheet& sheet) {
  return std::string(sheet.scheme == ColorScheme::dark ? "dark" : "light") + "_x" +
         std::to_string(sheet.ratio);
}
std::string kindName(Kind kind) {
  // Indexed by the enumerator's value, so the names must keep the order of Kind, from 0 to 4. A
  // kind added there needs a name here too.
  constexpr const char* kNames[] = {"idle", "connected", "outside", "registering", "attention"};
  return kNames[static_cast<int>(kind)];
}
const Sheet kSheets[] = {{ColorScheme::light, 1},
                         {ColorScheme::light, 2},
                         {ColorScheme::dark, 1},
                         {ColorScheme::dark, 2}};

// The pixel under a point of the artwork when it is drawn into `size` points.
QColor pixelAt(const QImage& image, const QSizeF& size, const QPointF& artworkPoint) {
  // The rectangle comes from the drawing code itself, so the sampled point follows its layout; the
  // test with the 36-point-wide pixmap pins that layout with fixed numbers. For artwork filling a
  // 22-point height the scale is 22/18, about 1.22: the badge block's centre (13.5, 14.5) lands at
  // about (17.1, 17.7) points, which at ratio 2 truncates to pixel (34, 35).
  const QRectF artwork = MenuBarIconDrawing::artworkRect(QRectF(QPointF(0, 0), size));
  const double scale = artwork.height() / IconArtwork::kHeight;
  const QPointF point = artwork.topLeft() + artworkPoint * scale;
  const double ratio = image.devicePixelRatio();
  return image.pixelColor(static_cast<int>(point.x() * ratio), static_cast<int>(point.y() * ratio));
}

// The side is in points and the result in device pixels: 22 at ratio 2 must give 44 × 44 pixels
// that still carry the ratio, which pixelAt reads back. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value.
QImage trayPixmap(const QIcon& icon, int side, int ratio) {
  const QPixmap pixmap = icon.pixmap(QSize(side, side), ratio);
  EXPECT_EQ(pixmap.size(), QSize(side * ratio, side * ratio));
  EXPECT_EQ(pixmap.devicePixelRatio(), ratio);
  return pixmap.toImage();
}

class MenuBarIconRender : public testing::Test {
 protected:
  // Each style gets a lettering file for each mark, but a badge file only for check and cross, as
  // a plain icon has no badge to draw.
  void writeTestArtwork() {
    for (const auto style : kAllMenuBarIconStyles) {
      for (const auto mark : {Mark::plain, Mark::check, Mark::cross}) {
        // Pure red is in neither ink, so a sampled pixel that equals the ink proves that the
        // lettering was recoloured and not just copied from the file.
        write(MenuBarIcon::assetName(style, mark, Layer::letters),
              blockSvg(kLettersBlock, QColor(255, 0, 0)));
      }
      write(MenuBarIcon::assetName(style, Mark::check, Layer::badge),
            blockSvg(kBadgeBlock, kCheckColour));
      write(MenuBarIcon::assetName(style, Mark::cross, Layer::badge),
            blockSvg(kBadgeBlock, kCrossColour));
    }
  }
  void write(const std::string& name, const std::string& svg) {
    std::ofstream(dir / (name + ".svg")) << svg;
  }

  test::TempDir dir;
  ColorScheme scheme = ColorScheme::light;
  // Reads the fixture's scheme at each call instead of holding a value, so a test can assign
  // scheme after building its images and the next draw sees it. It captures this, so the images
  // must not outlive the fixture.
  MenuBarIconEngine::CurrentScheme currentScheme = [this] { return scheme; };
};

TEST_F(MenuBarIconRender, LetteringIsExactlyTheInkAndBadgesKeepTheirColours) {
  writeTestArtwork();
  const MenuBarIconImages images(iconFolderLoader(dir.path()),
                                 test::textsIn(test::Language::korean), currentScheme);
  for (const Sheet& sheet : kSheets) {
    // Set before the pixmap is asked for, because the engine looks the scheme up through
    // currentScheme and not through an argument.
    scheme = sheet.scheme;
    const QColor ink = test::storedOverTransparent(MenuBarIconDrawing::ink(sheet.scheme));
    for (const auto style : kAllMenuBarIconStyles) {
      for (const auto kind : MenuBarIcon::kAllKinds) {
        SCOPED_TRACE(nameOf(sheet) + " " + std::string(storedValue(style)) + " kind " +
                     std::to_string(static_cast<int>(kind)));
        const QImage image = trayPixmap(images.image(kind, style).icon, 22, sheet.ratio);
        EXPECT_EQ(pixelAt(image, {22, 22}, kLettersBlock.center()), ink);
        // The same point is sampled whatever the mark. For a plain icon it must be fully
        // transparent, which shows that no badge of another kind leaked in; for the others it must
        // be the file's colour, untouched by the ink.
        const QColor badge = pixelAt(image, {22, 22}, kBadgeBlock.center());
        switch (MenuBarIcon::mark(kind)) {
          case Mark::plain: EXPECT_EQ(badge.alpha(), 0); break;
          case Mark::check: EXPECT_EQ(badge, kCheckColour); break;
          case Mark::cross: EXPECT_EQ(badge, kCrossColour); break;
        }
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "nothing drawn round the artwork";
      }
    }
  }
}

TEST_F(MenuBarIconRender, InkIsWhiteAtNinetyPercentOnDarkAndBlackAtEightyFiveOnLight) {
  const QColor dark = MenuBarIconDrawing::ink(ColorScheme::dark);
  const QColor light = MenuBarIconDrawing::ink(ColorScheme::light);
  // The mask drops the alpha byte, leaving the three colour channels; the opacity is checked on
  // its own.
  EXPECT_EQ(dark.rgb() & 0xFFFFFF, 0xFFFFFFu);
  // The tolerance is tighter than an 8-bit alpha could meet: 0.9 of 255 rounds to 230, and 230/255
  // is about 0.902, off by 0.002.
  EXPECT_NEAR(dark.alphaF(), 0.9, 1e-4);
  EXPECT_EQ(light.rgb() & 0xFFFFFF, 0u);
  EXPECT_NEAR(light.alphaF(), 0.85, 1e-4);
}

TEST_F(MenuBarIconRender, TheSameIconTakesTheInkOfTheSchemeAtEachDraw) {
  writeTestArtwork();
  const MenuBarIconImages images(iconFolderLoader(dir.path()),
                                 test::textsIn(test::Language::korean), currentScheme);
  // One icon is kept for all the draws, with no new lookup between them, so a change of colour can
  // come only from the drawing.
  const QIcon& icon = images.image(Kind::connected, MenuBarIconStyle::filled).icon;
  // Going back to dark at the end also catches a pixmap that was kept from an earlier scheme and
  // served again.
  for (const auto next : {ColorScheme::dark, ColorScheme::light, ColorScheme::dark}) {
    scheme = next;
    const QColor ink = test::storedOverTransparent(MenuBarIconDrawing::ink(next));
    EXPECT_EQ(pixelAt(trayPixmap(icon, 22, 1), {22, 22}, kLettersBlock.center()), ink);
  }
}

TEST_F(MenuBarIconRender, ArtworkFitsTheHeightCentredInAWiderPixmap) {
  writeTestArtwork();
  const MenuBarIconImages images(iconFolderLoader(dir.path()),
                                 test::textsIn(test::Language::korean), currentScheme);
  const QImage image =
      images.image(Kind::idle, MenuBarIconStyle::outline).icon.pixmap(QSize(36, 18), 1.0).toImage();
  ASSERT_EQ(image.size(), QSize(36, 18));
  // The 17-point-wide artwork starts 9.5 points in: the lettering block from 10.5 to 17.5.
  const int full = MenuBarIconDrawing::ink(ColorScheme::light).alpha();
  // Entry 0 stands for column 9. The block's edges at 10.5 and 17.5 cut columns 10 and 17 in half,
  // so these get half the ink's alpha, about 108 of 217, and the six columns between them get all
  // of it.
  const int expected[] = {0, full / 2, full, full, full, full, full, full, full / 2, 0};
  for (int x = 9; x <= 18; ++x)
    EXPECT_NEAR(image.pixelColor(x, 9).alpha(), expected[x - 9], 1) << x;
}

// A folder that does not exist must neither fail the construction nor change the sizes: the icons
// still report 17 × 18 and still give pixmaps of the size asked for, with nothing in them.
TEST_F(MenuBarIconRender, WithoutArtworkTheTenImagesAreBlankAndKeepTheirDescriptions) {
  const MenuBarIconImages images(iconFolderLoader(dir / "nothing-here"),
                                 test::textsIn(test::Language::korean), currentScheme);
  ASSERT_EQ(images.count(), 10u);
  for (const auto style : kAllMenuBarIconStyles) {
    for (const auto kind : MenuBarIcon::kAllKinds) {
      const auto& image = images.image(kind, style);
      EXPECT_EQ(image.description,
                MenuBarIconImages::description(kind, test::textsIn(test::Language::korean)));
      EXPECT_THAT(image.icon.availableSizes(), testing::ElementsAre(QSize(17, 18)));
      for (const QSize size : {QSize(17, 18), QSize(22, 22)}) {
        const QImage pixels = image.icon.pixmap(size, 2.0).toImage();
        // ASSERT, so that a pixmap of the wrong size ends the test before its pixels are walked.
        // At ratio 2 the two sizes are 34 × 36 and 44 × 44 pixels.
        ASSERT_EQ(pixels.size(), size * 2);
        for (int y = 0; y < pixels.height(); ++y) {
          for (int x = 0; x < pixels.width(); ++x) {
            ASSERT_EQ(pixels.pixelColor(x, y).alpha(), 0) << x << "," << y;
          }
        }
      }
    }
  }
}

// The shipped artwork, as a tray shows it: every lettering pixel is the ink, and the badge's
// middle its own colour. Each render is kept, transparent and over a tray of its scheme.
TEST_F(MenuBarIconRender, ShippedArtworkInBothInksAtBothRatios) {
  const MenuBarIconImages images(
      iconFolderLoader(std::filesystem::path(ORVA_RESOURCES_DIR) / "icons"),
      test::textsIn(test::Language::korean), currentScheme);
  const QPointF badgeMiddle(12.5, 11);  // inside the badge's disc, above its glyph
  // The badge and the gap round it, in the 22-point icon.
  const QRectF artwork = MenuBarIconDrawing::artworkRect(QRectF(0, 0, 22, 22));
  const double scale = artwork.height() / IconArtwork::kHeight;
  const QPointF badgeCentre = artwork.topLeft() + QPointF(12.5, 13.5) * scale;
  // Given in artwork units and scaled like the centre: 4.6 becomes about 5.6 points in an icon of
  // 22. Pixels nearer to the centre than this are left out of the ink check.
  const double badgeReach = 4.6 * scale;
  // Ten columns, five kinds in each of two styles, by two rows, one for each scheme. A 44-pixel
  // render enlarged four times is 176 pixels wide, which leaves 4 pixels between tiles of 180.
  QImage contactSheet(10 * 180, 2 * 180, QImage::Format_RGB32);
  contactSheet.fill(Qt::gray);
  for (const Sheet& sheet : kSheets) {
    scheme = sheet.scheme;
    const QColor ink = MenuBarIconDrawing::ink(sheet.scheme);
    for (const auto style : kAllMenuBarIconStyles) {
      for (const auto kind : MenuBarIcon::kAllKinds) {
        const std::string name =
            "tray-" + std::string(storedValue(style)) + "-" + kindName(kind) + "-" + nameOf(sheet);
        SCOPED_TRACE(name);
        const QImage image = trayPixmap(images.image(kind, style).icon, 22, sheet.ratio);
        test::saveIconRender(image, name);
        QImage onTray(image.size(), QImage::Format_RGB32);
        onTray.fill(sheet.scheme == ColorScheme::dark ? QColor(40, 40, 44) : QColor(236, 236, 236));
        {
          // The inner scope ends the painter before the image it paints on is saved.
          QPainter painter(&onTray);
          painter.drawImage(QPoint(0, 0), image);
        }
        test::saveIconRender(onTray, name + "-on-tray");
        if (sheet.ratio == 2) {
          // A sheet of all of them, four times larger, for the eye.
          QPainter painter(&contactSheet);
          // Outline takes columns 0 to 4 and filled 5 to 9, so the filled attention icon, with
          // value 4, goes to column 9, at x 1620.
          const int column = static_cast<int>(kind) + (style == MenuBarIconStyle::filled ? 5 : 0);
          const int row = sheet.scheme == ColorScheme::dark ? 1 : 0;
          QImage large = onTray.scaled(onTray.size() * 4);
          painter.drawImage(QPoint(column * 180, row * 180), large);
        }

        const bool badged = MenuBarIcon::mark(kind) != Mark::plain;
        int lettering = 0;
        for (int y = 0; y < image.height(); ++y) {
          for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The pixel's centre in points, the unit of badgeCentre: column 10 at ratio 2 is at
            // 5.25.
            const QPointF point((x + 0.5) / sheet.ratio, (y + 0.5) / sheet.ratio);
            if (badged && QLineF(point, badgeCentre).length() < badgeReach) continue;
            // Faint edge pixels are left out of both the colour comparison and the count.
            if (pixel.alpha() < 128) continue;
            ++lettering;
            EXPECT_LE(test::channelDistanceOf(pixel, ink), 2) << x << "," << y;
          }
        }
        // Without this count a blank image would pass, since the loop would have compared nothing.
        // The minimum grows with the pixel area: 20 at ratio 1, 80 at ratio 2.
        EXPECT_GT(lettering, 20 * sheet.ratio * sheet.ratio) << "the lettering is there";
        if (badged) {
          const QColor expected = MenuBarIcon::mark(kind) == Mark::check ? QColor(0x30, 0xC3, 0x5A)
                                                                         : QColor(0xF2, 0x44, 0x3A);
          EXPECT_LE(test::channelDistanceOf(pixelAt(image, {22, 22}, badgeMiddle), expected), 1);
          EXPECT_EQ(pixelAt(image, {22, 22}, badgeMiddle).alpha(), 255);
        }
      }
    }
  }
  test::saveIconRender(contactSheet, "tray-all-x2-enlarged");
}

}  // namespace
}  // namespace orva
