/*
 * Builds a locale identifier from two independent halves: a language judged from the localisations
 * and a region parsed from environment variables. The overload taking a table collects both inputs
 * from the process and passes them to the other one, which depends on its arguments alone. A
 * missing region leaves just the language.
 */
#include "panel/model/app_language.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace orva::AppLanguage {
namespace {

// Compares ranges directly because std::isalpha follows the C locale and is undefined for negative
// char values.
bool isASCIILetter(char symbol) {
  return (symbol >= 'A' && symbol <= 'Z') || (symbol >= 'a' && symbol <= 'z');
}

bool isASCIIDigit(char symbol) { return symbol >= '0' && symbol <= '9'; }

// A region of two letters ("KR") or three digits ("419", as in "es_419"); anything else in the
// variable is left out rather than handed to ICU.
bool isRegion(std::string_view text) {
  if (text.size() == 2) return std::all_of(text.begin(), text.end(), isASCIILetter);
  if (text.size() == 3) return std::all_of(text.begin(), text.end(), isASCIIDigit);
  return false;
}

std::string variable(const char* name) {
  // getenv gives null for an unset name, and its storage may change later, so the value is copied
  // at once.
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

bool isKorean(const std::vector<std::string>& localizations) {
  if (localizations.empty()) return true;
  const std::string_view first = localizations.front();
  // The separator is part of the prefix so that another language code such as "kok" is not taken
  // for Korean.
  return first == "ko" || first.starts_with("ko-") || first.starts_with("ko_") || first == "Base";
}

std::string region(const LocaleEnvironment& environment) {
  // As the C library does: the first variable that is set decides, even when it names no region.
  std::string_view name;
  for (const std::string* value : {&environment.all, &environment.time, &environment.lang}) {
    if (value->empty()) continue;
    name = *value;
    break;
  }
  // language[_territory][.codeset][@modifier]
  name = name.substr(0, name.find_first_of(".@"));
  // The codeset and modifier are already cut off, so an underscore inside them cannot be mistaken
  // for this separator: "de_DE.UTF-8" is "de_DE" by now.
  const auto separator = name.find('_');
  if (separator == std::string_view::npos) return {};
  const std::string_view territory = name.substr(separator + 1);
  if (!isRegion(territory)) return {};
  std::string upper(territory);
  // "en_us" yields "US"; the digits of "419" pass unchanged.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char symbol) { return symbol >= 'a' && symbol <= 'z' ? symbol - 32 : symbol; });
  return upper;
}

std::string locale(const std::vector<std::string>& localizations,
                   const LocaleEnvironment& environment) {
  std::string identifier = isKorean(localizations) ? "ko" : "en";
  if (const std::string territory = region(environment); !territory.empty()) {
    identifier += "_" + territory;
  }
  return identifier;
}

std::vector<std::string> localizationsOf(const Texts& table) {
  if (const auto& language = table.language()) return {*language};
  return {};
}

LocaleEnvironment currentEnvironment() {
  return {.all = variable("LC_ALL"), .time = variable("LC_TIME"), .lang = variable("LANG")};
}

std::string locale(const Texts& table) {
  return locale(localizationsOf(table), currentEnvironment());
}

}  // namespace orva::AppLanguage
