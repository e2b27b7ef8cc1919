/*
 * Checks the table that turns Korean texts into another language, and the filling of their
 * placeholders. The Korean text is itself the key, so a text without an entry, or a language
 * without a table, comes back as it was given. Tables are parsed from strings or loaded from a
 * temporary resources folder.
 */
#include "platform/text/texts.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"

namespace orva {
namespace {

TEST(Texts, AKoreanTextWithoutAnEntryIsShownAsItStands) {
  const Texts texts;
  EXPECT_EQ(texts.lookup("밖에서도 이 Mac에 연결할까요?"), "밖에서도 이 Mac에 연결할까요?");
}

TEST(Texts, ReadsATableWithCommentsAndEscapes) {
  // A real tab parts key from value, while a backslash followed by t is a tab inside the text. In
  // this source \\t writes the two characters and \t the real tab.
  const auto texts = Texts::parse(
      "# English\n"
      "켜기\tTurn On\n"
      "취소\tCancel\n"
      "줄\\t바꿈\tline\\nbreak \\\\ done\n"
      "no tab on this line\n");
  EXPECT_EQ(texts.lookup("켜기"), "Turn On");
  EXPECT_EQ(texts.lookup("취소"), "Cancel");
  EXPECT_EQ(texts.lookup("줄\t바꿈"), "line\nbreak \\ done");
  EXPECT_EQ(texts.lookup("no tab on this line"), "no tab on this line");
}

TEST(Texts, LoadsTheTableOfALanguageFromTheResources) {
  test::TempDir resources;
  std::filesystem::create_directories(resources / "i18n");
  std::ofstream(resources / "i18n" / "en.tsv") << "켜기\tTurn On\n";
  EXPECT_EQ(Texts::load(resources.path(), "en").lookup("켜기"), "Turn On");
  EXPECT_EQ(Texts::load(resources.path(), "ja").lookup("켜기"), "켜기");
  EXPECT_EQ(Texts::load(resources.path(), "en").language(), "en");
  EXPECT_EQ(Texts::load(resources.path(), "ja").language(), std::nullopt)
      << "no table: the texts stay Korean";
  EXPECT_EQ(Texts::parse("켜기\tTurn On\n").language(), std::nullopt);
}

struct FillCase {
  std::string format;
  std::vector<Texts::Argument> arguments;
  std::string expected;
};

class TextsFill : public testing::TestWithParam<FillCase> {};

TEST_P(TextsFill, PutsTheValuesInAfterTheLookup) {
  EXPECT_EQ(Texts::fill(GetParam().format, GetParam().arguments), GetParam().expected);
}

// Numbered placeholders count from one. A percent sign that starts no known placeholder stays as
// written, and a placeholder without an argument becomes nothing, which leaves two spaces in the
// missing value case.
INSTANTIATE_TEST_SUITE_P(
    Table, TextsFill,
    testing::Values(
        FillCase{
            "공유기가 거절했습니다 (%lld)", {std::int64_t{718}}, "공유기가 거절했습니다 (718)"},
        FillCase{"%@에 연결됨", {std::string_view("집")}, "집에 연결됨"},
        FillCase{"%@: %lld", {std::string_view("a"), std::int64_t{-5}}, "a: -5"},
        FillCase{
            "%2$@ then %1$@", {std::string_view("one"), std::string_view("two")}, "two then one"},
        FillCase{"100%% 완료", {}, "100% 완료"}, FillCase{"50% off %x", {}, "50% off %x"},
        FillCase{"ends with %", {}, "ends with %"},
        FillCase{"missing %@ value", {}, "missing  value"},
        FillCase{"코드 %u", {std::int64_t{65535}}, "코드 65535"},
        FillCase{"%2$u · %1$@", {std::string_view("집"), std::int64_t{718}}, "718 · 집"}));

// The key holds the unfilled placeholder, so the lookup has to come first: a text already filled
// with 718 would match no entry.
TEST(Texts, FormatLooksUpTheWholeTextWithItsPlaceholders) {
  const auto texts = Texts::parse("공유기가 거절했습니다 (%lld)\tThe router refused (%lld)\n");
  EXPECT_EQ(texts.format("공유기가 거절했습니다 (%lld)", {std::int64_t{718}}),
            "The router refused (718)");
}

TEST(Texts, TheUserLanguageComesFromTheLocale) {
  struct Case {
    const char* lcAll;
    const char* lang;
    std::string expected;
  };
  // LC_ALL wins over LANG, and only the part before the underscore counts, so en_US.UTF-8 gives
  // en. The C locale and no locale at all both give ko.
  const std::vector<Case> cases = {
      {"", "ko_KR.UTF-8", "ko"}, {"en_US.UTF-8", "ko_KR.UTF-8", "en"},
      {"", "C.UTF-8", "ko"},     {"", "", "ko"},
      {"ja", "", "ja"},
  };
  for (const auto& c : cases) {
    setenv("LC_ALL", c.lcAll, 1);
    // Emptied so that a value from the machine running the test cannot decide the result.
    setenv("LC_MESSAGES", "", 1);
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(Texts::userLanguage(), c.expected) << c.lcAll << " / " << c.lang;
  }
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
}

}  // namespace
}  // namespace orva
