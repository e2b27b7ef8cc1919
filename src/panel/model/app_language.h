#pragma once

#include <string>
#include <vector>

#include "platform/text/texts.h"

namespace orva {

// The language the panel's relative dates are worded in: the one its texts are shown in. The
// panel shows a text table's language when one is loaded (English from en.tsv) and Korean when
// none is, so the table in use is this program's preferred localisation.
namespace AppLanguage {

// The locale variables that name the user's region, as set (unset and empty are both "").
struct LocaleEnvironment {
  std::string all{};   // LC_ALL
  std::string time{};  // LC_TIME
  std::string lang{};  // LANG
};

// Whether the preferred localisations, best first, make the program Korean: none at all, or a
// first one of "ko", "ko-…", "ko_…" or "Base" (the written texts, which are Korean). Only the
// first one counts.
bool isKorean(const std::vector<std::string>& localizations);

// The region of the user's locale ("DE" for "de_DE.UTF-8"), from the first of LC_ALL, LC_TIME
// and LANG that is set; "" for C, POSIX, a locale without one, or anything unreadable.
std::string region(const LocaleEnvironment& environment);

// "ko" or "en", with "_" and the user's region when there is one ("ko_KR", "en_DE").
std::string locale(const std::vector<std::string>& localizations,
                   const LocaleEnvironment& environment);

// --- this process ---

// The localisations the table provides: its language, or none when it has no table.
std::vector<std::string> localizationsOf(const Texts& table);

// The locale variables of this process.
LocaleEnvironment currentEnvironment();

// The locale for relative dates next to texts from `table`, read again at each call.
std::string locale(const Texts& table = Texts::shared());

}  // namespace AppLanguage
}  // namespace orva
