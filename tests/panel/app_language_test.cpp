// Which language and region the panel's relative dates are worded in: Korean unless a table of
// another language is in use, with the region of the user's locale.
#include "panel/model/app_language.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "menu_texts_fixture.h"

namespace orva {
namespace {

using AppLanguage::LocaleEnvironment;

// Only the first entry decides: "ko" before "en" is Korean, "ko" after "ja" is not. An empty list
// and "Base" count as Korean. The code is matched as a whole and in lower case, so "kor" and "KO"
// fail while "ko-KR" and "ko_KR" pass.
TEST(AppLanguage, IsKoreanByTheFirstLocalizationOnly) {
  const std::vector<std::pair<std::vector<std::string>, bool>> rows = {
      {{}, true},           {{"Base"}, true},       {{"ko"}, true},  {{"ko-KR"}, true},
      {{"ko_KR"}, true},    {{"kor"}, false},       {{"en"}, false}, {{"ja", "ko"}, false},
      {{"ko", "en"}, true}, {{"Base", "en"}, true}, {{"KO"}, false},
  };
  for (const auto& [localizations, korean] : rows) {
    SCOPED_TRACE(testing::PrintToString(localizations));
    EXPECT_EQ(AppLanguage::isKorean(localizations), korean);
  }
}

struct LocaleCase {
  const char* name;
  std::vector<std::string> localizations;
  LocaleEnvironment environment;
  const char* locale;
};

// Lets GoogleTest print a case by its name instead of its raw bytes.
void PrintTo(const LocaleCase& tc, std::ostream* out) { *out << tc.name; }

class AppLocale : public testing::TestWithParam<LocaleCase> {};

// The localizations give the language alone, the environment the region alone.
TEST_P(AppLocale, IsTheLanguageWithTheRegionOfTheUsersLocale) {
  EXPECT_EQ(AppLanguage::locale(GetParam().localizations, GetParam().environment),
            GetParam().locale);
}

// The first variable that is set decides, in the order all, time, lang: with de_AT, en_GB and
// en_US the region is AT. A value of "C" also decides and has no region, so ko_KR behind it is not
// consulted. Encoding and modifier are cut off, "de" becomes "DE", and the digits 419 are
// accepted. A region such as "KOREA" or "U$;rm" is dropped, which leaves the bare language.
INSTANTIATE_TEST_SUITE_P(
    Environments, AppLocale,
    testing::Values(
        LocaleCase{"KoreanInKorea", {}, {.lang = "ko_KR.UTF-8"}, "ko_KR"},
        LocaleCase{"EnglishInTheUS", {"en"}, {.lang = "en_US.UTF-8"}, "en_US"},
        LocaleCase{"KoreanWithoutRegion", {}, {.lang = "ko"}, "ko"},
        LocaleCase{"EnglishWithoutRegion", {"en"}, {.lang = "en.UTF-8"}, "en"},
        LocaleCase{"NothingSet", {}, {}, "ko"}, LocaleCase{"NothingSetEnglish", {"en"}, {}, "en"},
        LocaleCase{"CLocale", {}, {.lang = "C.UTF-8"}, "ko"},
        LocaleCase{"Posix", {"en"}, {.lang = "POSIX"}, "en"},
        // A German user has no table: Korean texts, German region.
        LocaleCase{"KoreanTextsInGermany", {}, {.lang = "de_DE.UTF-8"}, "ko_DE"},
        LocaleCase{"AllOverTime", {"en"}, {"de_AT.UTF-8", "en_GB.UTF-8", "en_US.UTF-8"}, "en_AT"},
        LocaleCase{"TimeOverLang", {"en"}, {.time = "en_GB.UTF-8", .lang = "en_US.UTF-8"}, "en_GB"},
        LocaleCase{"AllAsCDecidesAlone", {}, {.all = "C", .lang = "ko_KR.UTF-8"}, "ko"},
        LocaleCase{"Modifier", {"en"}, {.lang = "sr_RS@latin"}, "en_RS"},
        LocaleCase{"NumericRegion", {"en"}, {.lang = "es_419.UTF-8"}, "en_419"},
        LocaleCase{"LowerCaseRegion", {"en"}, {.lang = "de_de.utf8"}, "en_DE"},
        LocaleCase{"UnreadableRegion", {"en"}, {.lang = "en_U$;rm"}, "en"},
        LocaleCase{"OverlongRegion", {}, {.lang = "ko_KOREA.UTF-8"}, "ko"}),
    [](const auto& info) { return std::string(info.param.name); });

// Korean yields an empty list, which isKorean() in turn takes as Korean.
TEST(AppLanguage, ThePreferredLocalizationIsTheTableInUse) {
  EXPECT_THAT(AppLanguage::localizationsOf(test::textsIn(test::Language::english)),
              testing::ElementsAre("en"));
  EXPECT_THAT(AppLanguage::localizationsOf(test::textsIn(test::Language::korean)),
              testing::IsEmpty())
      << "no table: the written Korean texts";
}

}  // namespace
}  // namespace orva
