// The icon picker: two options, outline then filled, the chosen one framed solid; a click
// anywhere on an option reports its style; what assistive technology hears of each; renders in
// Korean and English, light and dark.
#include <gmock/gmock.h>

#include <QAccessible>
#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "icon_renders.h"
#include "menu_texts_fixture.h"
#include "panel/icons/menu_bar_icon_picker.h"
#include "panel/icons/menu_bar_icon_preview.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using MenuBarIcon::Kind;

// The loader is made on first use and shared by the pickers in these tests. As a static it keeps
// the returned reference valid until the program ends.
const ArtworkLoader& shippedArtwork() {
  static const ArtworkLoader load =
      iconFolderLoader(std::filesystem::path(ORVA_RESOURCES_DIR) / "icons");
  return load;
}

struct Setting {
  test::Language language;
  ColorScheme scheme;
};
std::string nameOf(const Setting& setting) {
  return test::nameOf(setting.language) + "_" +
         (setting.scheme == ColorScheme::dark ? "dark" : "light");
}

class MenuBarIconPickerTest : public testing::Test {
 protected:
  // The callback writes to the fixture's chosen, so a picker must not be clicked after the fixture
  // is gone. Choosing a scheme changes the fixture's one look, which tests then read for the
  // expected colours.
  std::unique_ptr<MenuBarIconPicker> makePicker(MenuBarIconStyle selected,
                                                const Setting& setting = {}) {
    look.choose(setting.scheme);
    auto picker = std::make_unique<MenuBarIconPicker>(
        selected, Kind::connected, [this](MenuBarIconStyle style) { chosen.push_back(style); },
        shippedArtwork(), test::textsIn(setting.language), look);
    // The picker has no parent to paint behind it, so it fills its own background with the colour
    // that the frame test looks for in the gaps between dashes.
    QPalette palette = picker->palette();
    palette.setColor(QPalette::Window, look.palette().bg.color());
    picker->setPalette(palette);
    picker->setAutoFillBackground(true);
    picker->resize(360, 48);
    // Polishing otherwise waits for the first show, and some tests render a picker that is never
    // shown.
    picker->ensurePolished();
    return picker;
  }

  static void clickAt(QWidget* widget, const QPointF& point) {
    const QPointF global = widget->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The release lists no button as held, because the left one has just gone up, while the press
    // lists it.
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
  }

  static QImage render(QWidget* widget, int ratio) {
    // At ratio 2 the 360 by 48 picker gives an image of 720 by 96 pixels, while painting still
    // uses logical coordinates. A new QImage holds undefined pixels, so it is cleared before the
    // widget is drawn.
    QImage image(widget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    widget->render(&image);
    return image;
  }

  PanelLook look{ColorScheme::light};
  std::vector<MenuBarIconStyle> chosen;
};

TEST_F(MenuBarIconPickerTest, ShowsOutlineThenFilledWithExactlyTheChosenOneSelected) {
  for (const auto selected : kAllMenuBarIconStyles) {
    const auto picker = makePicker(selected);
    const auto& options = picker->options();
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0]->style(), MenuBarIconStyle::outline);
    EXPECT_EQ(options[1]->style(), MenuBarIconStyle::filled);
    EXPECT_EQ(options[0]->isSelected(), selected == MenuBarIconStyle::outline);
    EXPECT_EQ(options[1]->isSelected(), selected == MenuBarIconStyle::filled);
  }
  const auto picker = makePicker(MenuBarIconStyle::outline);
  // Choosing one option has to release the other as well, on a picker that already exists.
  picker->setSelected(MenuBarIconStyle::filled);
  EXPECT_FALSE(picker->options()[0]->isSelected());
  EXPECT_TRUE(picker->options()[1]->isSelected());
}

TEST_F(MenuBarIconPickerTest, AClickAnywhereOnAnOptionReportsItsStyleAndChangesNothingItself) {
  const auto picker = makePicker(MenuBarIconStyle::outline);
  picker->show();
  for (auto* option : picker->options()) {
    ASSERT_GE(option->height(), MenuBarIconOption::kMinimumHeight);
    // Near a corner, away from the preview and the title: the whole frame reacts.
    clickAt(option, QPointF(option->width() - 3, option->height() - 3));
  }
  clickAt(picker->options()[0], QPointF(4, 4));
  // The first click is on the option already chosen and is reported all the same, so three clicks
  // give three entries.
  EXPECT_THAT(chosen, testing::ElementsAre(MenuBarIconStyle::outline, MenuBarIconStyle::filled,
                                           MenuBarIconStyle::outline));
  EXPECT_TRUE(picker->options()[0]->isSelected()) << "the panel's state decides the selection";
}

TEST_F(MenuBarIconPickerTest, EachOptionIsAButtonNamedForItsStyleThatSaysWhetherItIsSelected) {
  struct Case {
    test::Language language;
    const char* outline;
    const char* filled;
  };
  const Case cases[] = {
      {test::Language::korean, "메뉴 막대 아이콘 테두리 글자", "메뉴 막대 아이콘 꽉 찬 글자"},
      {test::Language::english, "Tray icon Outline", "Tray icon Filled"},
  };
  for (const Case& c : cases) {
    const auto picker = makePicker(MenuBarIconStyle::filled, {c.language, ColorScheme::light});
    const char* names[] = {c.outline, c.filled};
    for (std::size_t i = 0; i < 2; ++i) {
      QAccessibleInterface* element = QAccessible::queryAccessibleInterface(picker->options()[i]);
      ASSERT_NE(element, nullptr);
      EXPECT_EQ(element->role(), QAccessible::Button);
      EXPECT_EQ(element->text(QAccessible::Name).toStdString(), names[i]);
      EXPECT_TRUE(element->state().selectable);
      // The state flags are bit-fields, so the value is turned into a bool before it is compared.
      // The picker was made with filled chosen, which is index 1.
      EXPECT_EQ(bool(element->state().selected), i == 1);
      EXPECT_EQ(element->childCount(), 0) << "the preview is not an element of its own";
    }
  }
}

// Pixels along the middle of an option's left edge, inside its frame's line.
std::vector<QColor> leftEdge(const QImage& image, const QRect& option, int ratio) {
  std::vector<QColor> pixels;
  const int x = option.left() * ratio;
  // QRect::bottom() is the last row inside, so 6 points are left out at both ends, away from the
  // corners. An option from row 0 to 47 at ratio 1 gives rows 6 to 41.
  for (int y = (option.top() + 6) * ratio; y < (option.bottom() - 5) * ratio; ++y) {
    pixels.push_back(image.pixelColor(x, y));
  }
  return pixels;
}

TEST_F(MenuBarIconPickerTest, TheSelectedOptionIsFramedSolidInTextAndTheOtherDashedInSep) {
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    for (const int ratio : {1, 2}) {
      const auto picker = makePicker(MenuBarIconStyle::filled, {test::Language::korean, scheme});
      const MacMenuPalette& palette = look.palette();
      const QImage image = render(picker.get(), ratio);
      const auto solid = leftEdge(image, picker->options()[1]->geometry(), ratio);
      for (const QColor& pixel : solid) {
        ASSERT_LE(test::channelDistanceOf(pixel, palette.text.color()), 2);
      }
      // The dash: on for 3 points, off for 2, so the line leaves gaps of plain background.
      int gaps = 0, dashes = 0;
      for (const QColor& pixel : leftEdge(image, picker->options()[0]->geometry(), ratio)) {
        // Distances from 2 to 8 count as neither, since a pixel at the end of a dash may be only
        // partly covered.
        if (test::channelDistanceOf(pixel, palette.bg.color()) <= 1) ++gaps;
        if (test::channelDistanceOf(pixel, palette.bg.color()) > 8) ++dashes;
      }
      // One gap covers 2 x ratio rows and one dash 3 x ratio, so passing takes at least two of
      // each. At ratio 2 more than 6 rows are needed, and a single dash has just 6.
      EXPECT_GT(gaps, 3 * ratio);
      EXPECT_GT(dashes, 3 * ratio);
    }
  }
}

TEST_F(MenuBarIconPickerTest, RendersInKoreanAndEnglishLightAndDark) {
  for (const auto language : {test::Language::korean, test::Language::english}) {
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
      for (const int ratio : {1, 2}) {
        const Setting setting{language, scheme};
        const auto picker = makePicker(MenuBarIconStyle::outline, setting);
        const QImage image = render(picker.get(), ratio);
        test::saveIconRender(image, "picker-" + nameOf(setting) + "_x" + std::to_string(ratio));
        // The title is written in the text colour somewhere inside the chosen option.
        const QRect option = picker->options()[0]->geometry();
        int text = 0;
        // The margins keep out the chosen option's frame, which is in the text colour too. A
        // distance below 40 lets in antialiased pixels at the edges of the letters.
        for (int y = option.top() * ratio + 8; y < option.bottom() * ratio - 8; ++y) {
          for (int x = (option.left() + 40) * ratio; x < option.right() * ratio - 40; ++x) {
            if (test::channelDistanceOf(image.pixelColor(x, y), look.palette().text.color()) < 40)
              ++text;
          }
        }
        EXPECT_GT(text, 10) << nameOf(setting);
      }
    }
  }
}

// The preview paints the lettering's shape in the palette's text colour, never the artwork's.
TEST_F(MenuBarIconPickerTest, ThePreviewTintsTheLetteringWithTheTextColourAndKeepsTheBadges) {
  test::TempDir dir;
  // Each ofstream is a temporary, so its file is written out and closed at the end of the
  // statement, before fromFile reads it. The lettering is red so that artwork drawn without the
  // tint would be noticed.
  std::ofstream(dir / "letters.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"17\" height=\"18\" viewBox=\"0 0 17 "
         "18\"><rect x=\"1\" y=\"1\" width=\"7\" height=\"16\" fill=\"#ff0000\"/></svg>";
  std::ofstream(dir / "badge.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"17\" height=\"18\" viewBox=\"0 0 17 "
         "18\"><rect x=\"10\" y=\"11\" width=\"7\" height=\"7\" fill=\"#1e3ce6\"/></svg>";
  const MenuBarIcon::Layers layers{IconArtwork::fromFile(dir / "letters.svg"),
                                   IconArtwork::fromFile(dir / "badge.svg")};
  const MenuBarIconPreview preview(layers, 36);
  // The artwork is 17 by 18, so a height of 36 scales it by 2 and gives a width of 34.
  EXPECT_EQ(preview.frameSize(), QSizeF(34, 36));
  for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
    const MacMenuPalette& palette = MacMenuPalette::forScheme(scheme);
    QImage image(34, 36, QImage::Format_ARGB32_Premultiplied);
    image.fill(palette.bg.color());
    {
      // Leaving this block ends the painter before the image's pixels are read.
      QPainter painter(&image);
      preview.paint(painter, QRectF(0, 0, 34, 36), palette);
    }
    // Halving a pixel gives its place in the artwork: (9, 18) is (4.5, 9), in the lettering; (27,
    // 29) is (13.5, 14.5), in the badge; (27, 4) is (13.5, 2), where neither draws and the
    // background stays.
    EXPECT_LE(test::channelDistanceOf(image.pixelColor(9, 18), palette.text.color()), 1);
    EXPECT_EQ(image.pixelColor(27, 29), QColor(0x1e, 0x3c, 0xe6));
    EXPECT_EQ(image.pixelColor(27, 4), palette.bg.color());
  }
}

}  // namespace
}  // namespace orva
