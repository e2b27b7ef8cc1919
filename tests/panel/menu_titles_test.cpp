// The words the panel and the tray icon use for the sound, the icon kinds and the icon styles,
// and how the chosen style is kept in the settings.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "menu_texts_fixture.h"
#include "panel/model/mac_menu_state.h"
#include "panel/model/menu_bar_icon_kind.h"
#include "panel/model/menu_bar_icon_style.h"
#include "support/temp_dir.h"

namespace orva {
namespace {

using Kind = MenuBarIcon::Kind;
using Mark = MenuBarIcon::Mark;
using Sound = MacMenuState::Sound;
using testing::ElementsAre;

TEST(SoundTitle, IsTheWrittenTextOrTheTablesWord) {
  // A default-constructed Texts gives the Korean wording, so the left expectation needs no table,
  // while the English one comes from the fixture.
  const Texts korean;
  const Texts& english = test::textsIn(test::Language::english);
  const std::vector<std::tuple<Sound, const char*, const char*>> rows = {
      {Sound::off, "꺼짐", "Off"},
      {Sound::toPhone, "아이폰으로", "To the iPhone"},
      {Sound::unavailable, "못 가져옴", "Unavailable"},
  };
  for (const auto& [sound, inKorean, inEnglish] : rows) {
    EXPECT_EQ(title(sound, korean), inKorean);
    EXPECT_EQ(title(sound, english), inEnglish);
  }
}

// The session and the menu have separate enums for the sound, and soundFrom pairs them value by
// value. A value added to one needs its counterpart here.
TEST(SoundTitle, FollowsTheSessionsSound) {
  EXPECT_EQ(MacMenuState::soundFrom(PhoneSound::off), Sound::off);
  EXPECT_EQ(MacMenuState::soundFrom(PhoneSound::toPhone), Sound::toPhone);
  EXPECT_EQ(MacMenuState::soundFrom(PhoneSound::unavailable), Sound::unavailable);
}

// What is expected of one icon kind: its Korean title, its mark and the name of that mark.
struct KindRow {
  Kind kind;
  const char* title;
  Mark mark;
  const char* markName;
};

TEST(MenuBarIconKind, TitlesAndMarksInTheirOrder) {
  // The order of these rows is itself under test, as row n is compared with kAllKinds[n].
  const std::vector<KindRow> rows = {
      {Kind::idle, "대기", Mark::plain, "plain"},
      {Kind::connected, "연결됨", Mark::check, "check"},
      {Kind::outside, "밖에서 연결됨", Mark::check, "check"},
      {Kind::registering, "새 아이폰 등록 중", Mark::plain, "plain"},
      {Kind::attention, "확인 필요", Mark::cross, "cross"},
  };
  const Texts korean;
  // Stops the test on a mismatch, since the loop indexes kAllKinds by the rows' count and would
  // read past the end of a shorter list.
  ASSERT_EQ(MenuBarIcon::kAllKinds.size(), rows.size());
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const auto& row = rows[index];
    EXPECT_EQ(MenuBarIcon::kAllKinds[index], row.kind) << "kind " << index << " out of order";
    EXPECT_EQ(MenuBarIcon::title(row.kind, korean), row.title);
    EXPECT_EQ(MenuBarIcon::mark(row.kind), row.mark) << row.title;
    EXPECT_EQ(MenuBarIcon::name(row.mark), row.markName);
  }
  EXPECT_EQ(MenuBarIcon::title(Kind::attention, test::textsIn(test::Language::english)),
            "Needs attention");
}

// `name` becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. An empty `stored` optional means no setting at all, unlike the empty string.
struct StyleRow {
  const char* name;
  std::optional<std::string_view> stored;
  MenuBarIconStyle style;
};

class MenuBarIconStyleStored : public testing::TestWithParam<StyleRow> {};

// The match is exact and case-sensitive: "FILLED", "" and a missing value all fall back to
// outline.
TEST_P(MenuBarIconStyleStored, OnlyExactlyFilledIsFilled) {
  EXPECT_EQ(menuBarIconStyleFrom(GetParam().stored), GetParam().style);
}

INSTANTIATE_TEST_SUITE_P(Table, MenuBarIconStyleStored,
                         testing::Values(StyleRow{"Filled", "filled", MenuBarIconStyle::filled},
                                         StyleRow{"Outline", "outline", MenuBarIconStyle::outline},
                                         StyleRow{"Capitals", "FILLED", MenuBarIconStyle::outline},
                                         StyleRow{"Empty", "", MenuBarIconStyle::outline},
                                         StyleRow{"Nothing", std::nullopt,
                                                  MenuBarIconStyle::outline}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MenuBarIconStyle, StylesTheirValuesAndTitlesInOrder) {
  const Texts korean;
  EXPECT_THAT(kAllMenuBarIconStyles,
              ElementsAre(MenuBarIconStyle::outline, MenuBarIconStyle::filled));
  // These strings are what the settings file holds, and menuBarIconStyleFrom must read the same
  // ones. If only one side changed, a saved "filled" would come back as outline.
  EXPECT_EQ(storedValue(MenuBarIconStyle::outline), "outline");
  EXPECT_EQ(storedValue(MenuBarIconStyle::filled), "filled");
  EXPECT_EQ(title(MenuBarIconStyle::outline, korean), "테두리 글자");
  EXPECT_EQ(title(MenuBarIconStyle::filled, korean), "꽉 찬 글자");
}

TEST(MenuBarIconStyle, IsKeptUnderItsSettingAndReadBackAfterARestart) {
  test::TempDir dir;
  const auto file = dir / "settings.json";
  {
    // The inner scope destroys these settings before the file is opened again, so the style read
    // below comes from the file and not from this object.
    Settings settings(file);
    EXPECT_EQ(storedMenuBarIconStyle(settings), MenuBarIconStyle::outline) << "nothing stored";
    EXPECT_TRUE(storeMenuBarIconStyle(settings, MenuBarIconStyle::filled));
    EXPECT_EQ(settings.string("menuBarIconStyle"), "filled");
  }
  Settings reopened(file);
  EXPECT_EQ(storedMenuBarIconStyle(reopened), MenuBarIconStyle::filled);
  // A number under the key, where a string belongs, reads as outline, just as nothing stored does.
  reopened.set("menuBarIconStyle", 1);
  EXPECT_EQ(storedMenuBarIconStyle(reopened), MenuBarIconStyle::outline) << "not a style";
}

}  // namespace
}  // namespace orva
