// Which artwork each tray image is made of, by name, and that the ten images are made once.
#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "menu_texts_fixture.h"
#include "panel/icons/menu_bar_icon_images.h"
#include "panel/icons/menu_bar_icon_layers.h"

namespace orva {
namespace {

using MenuBarIcon::Kind;
using MenuBarIcon::Layer;
using MenuBarIcon::Mark;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;
using testing::UnorderedElementsAreArray;

// Records every name asked for and hands out empty artwork.
struct CountingLoader {
  // Names are kept in the order asked for, repeats included, so that both the order and the number
  // of loads can be checked.
  std::vector<std::string> asked;
  ArtworkLoader loader() {
    // The returned function holds a pointer to this struct, so the struct must stay alive and in
    // place for as long as the loader may be called.
    return [this](const std::string& name) {
      asked.push_back(name);
      return IconArtwork{};
    };
  }
};

TEST(MenuBarIconAssetNames, NameStyleMarkAndLayerInThatOrder) {
  struct Case {
    MenuBarIconStyle style;
    Mark mark;
    Layer layer;
    const char* name;
  };
  // The last row names a badge for the plain mark, which no kind loads; the name is formed all the
  // same.
  const Case cases[] = {
      {MenuBarIconStyle::outline, Mark::plain, Layer::letters, "menubar-outline-plain-letters"},
      {MenuBarIconStyle::outline, Mark::check, Layer::badge, "menubar-outline-check-badge"},
      {MenuBarIconStyle::outline, Mark::cross, Layer::letters, "menubar-outline-cross-letters"},
      {MenuBarIconStyle::filled, Mark::check, Layer::letters, "menubar-filled-check-letters"},
      {MenuBarIconStyle::filled, Mark::cross, Layer::badge, "menubar-filled-cross-badge"},
      {MenuBarIconStyle::filled, Mark::plain, Layer::badge, "menubar-filled-plain-badge"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MenuBarIcon::assetName(c.style, c.mark, c.layer), c.name);
  }
}

// The loads of one kind's layers, in the order made.
std::vector<std::string> loadsOf(Kind kind, MenuBarIconStyle style) {
  CountingLoader counting;
  const auto layers = MenuBarIcon::layers(MenuBarIcon::mark(kind), style, counting.loader());
  // Two loads mean lettering and badge, one means lettering alone.
  EXPECT_EQ(layers.badge.has_value(), counting.asked.size() == 2) << "a badge exactly when loaded";
  return counting.asked;
}

TEST(MenuBarIconLayers, EachKindLoadsItsLetteringAndOnlyAMarkedKindABadge) {
  struct Case {
    Kind kind;
    std::vector<std::string> outline;
    std::vector<std::string> filled;
  };
  // Five kinds share three marks: idle and registering are plain, connected and outside have the
  // check, attention has the cross. The lettering is listed first because the order of the loads
  // is compared too.
  const std::vector<Case> cases = {
      {Kind::idle, {"menubar-outline-plain-letters"}, {"menubar-filled-plain-letters"}},
      {Kind::connected,
       {"menubar-outline-check-letters", "menubar-outline-check-badge"},
       {"menubar-filled-check-letters", "menubar-filled-check-badge"}},
      {Kind::outside,
       {"menubar-outline-check-letters", "menubar-outline-check-badge"},
       {"menubar-filled-check-letters", "menubar-filled-check-badge"}},
      {Kind::registering, {"menubar-outline-plain-letters"}, {"menubar-filled-plain-letters"}},
      {Kind::attention,
       {"menubar-outline-cross-letters", "menubar-outline-cross-badge"},
       {"menubar-filled-cross-letters", "menubar-filled-cross-badge"}},
  };
  // A kind added without a row here would otherwise go unchecked.
  ASSERT_EQ(cases.size(), MenuBarIcon::kAllKinds.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_THAT(loadsOf(c.kind, MenuBarIconStyle::outline), ElementsAreArray(c.outline));
    EXPECT_THAT(loadsOf(c.kind, MenuBarIconStyle::filled), ElementsAreArray(c.filled));
  }
}

// Every name an image asks for, which must be exactly the artwork that ships.
std::set<std::string> everyAssetName() {
  // The set folds repeats together: 16 loads leave 10 names, which are three letterings and two
  // badges for each of two styles.
  std::set<std::string> names;
  for (const auto style : kAllMenuBarIconStyles) {
    for (const auto kind : MenuBarIcon::kAllKinds) {
      for (const auto& name : loadsOf(kind, style)) names.insert(name);
    }
  }
  return names;
}

TEST(MenuBarIconLayers, TheShippedArtworkIsExactlyTheTenLayersAskedForAndEachIsReadable) {
  const std::filesystem::path folder = std::filesystem::path(ORVA_RESOURCES_DIR) / "icons";
  std::set<std::string> shipped;
  // Only the folder itself is read, not its subfolders. The stem is the file name without .svg,
  // the form in which artwork is asked for.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".svg") shipped.insert(entry.path().stem().string());
  }
  const std::set<std::string> asked = everyAssetName();
  EXPECT_EQ(asked.size(), 10u);
  // Equality works both ways: artwork that is missing and artwork that no image uses both fail.
  EXPECT_EQ(shipped, asked);
  const ArtworkLoader load = iconFolderLoader(folder);
  // The names so far came from a loader that reads nothing; this one reads the files.
  for (const auto& name : asked) EXPECT_FALSE(load(name).isEmpty()) << name;
}

TEST(MenuBarIconImages, AreMadeOnceFromSixteenLoadsAndDrawingLoadsNothingMore) {
  CountingLoader counting;
  const MenuBarIconImages images(counting.loader(), test::textsIn(test::Language::korean),
                                 [] { return ColorScheme::dark; });
  EXPECT_EQ(images.count(), 10u);
  std::vector<std::string> expected;
  for (const auto style : kAllMenuBarIconStyles) {
    for (const auto kind : MenuBarIcon::kAllKinds) {
      for (const auto& name : loadsOf(kind, style)) expected.push_back(name);
    }
  }
  // In each style five kinds load a lettering and three of them a badge, so 2 x 8 = 16. Kinds with
  // the same mark load the same names, so names repeat in this list.
  ASSERT_EQ(expected.size(), 16u) << "ten letterings and six badges";
  // The order in which the images are built is left open, but each name has to come up as often as
  // expected.
  EXPECT_THAT(counting.asked, UnorderedElementsAreArray(expected));

  // Emptied after construction, so that what is recorded from here on comes from drawing alone.
  counting.asked.clear();
  for (const auto style : kAllMenuBarIconStyles) {
    for (const auto kind : MenuBarIcon::kAllKinds) {
      const auto& icon = images.image(kind, style).icon;
      EXPECT_FALSE(icon.pixmap(QSize(22, 22), 2.0).isNull());
      EXPECT_FALSE(icon.pixmap(QSize(24, 24), 1.0).isNull());
    }
  }
  EXPECT_THAT(counting.asked, IsEmpty()) << "a draw never reads the artwork again";
}

TEST(MenuBarIconImages, DescribeTheKindInTheTablesLanguage) {
  struct Case {
    test::Language language;
    Kind kind;
    const char* description;
  };
  const Case cases[] = {
      {test::Language::korean, Kind::idle, "ORVA · 대기"},
      {test::Language::korean, Kind::attention, "ORVA · 확인 필요"},
      {test::Language::english, Kind::outside, "ORVA · Connected from outside"},
      {test::Language::english, Kind::registering, "ORVA · Registering a new iPhone"},
  };
  for (const Case& c : cases) {
    CountingLoader counting;
    const MenuBarIconImages images(counting.loader(), test::textsIn(c.language),
                                   [] { return ColorScheme::light; });
    // The style has no part in the description, so both styles have to give the same text.
    for (const auto style : kAllMenuBarIconStyles) {
      EXPECT_EQ(images.image(c.kind, style).description, c.description);
    }
  }
}

}  // namespace
}  // namespace orva
