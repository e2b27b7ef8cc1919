/*
 * Looks up locales and time zones through ICU, turns its markers for a bad name (a bogus locale,
 * the unknown zone) into failures, and converts dates to ICU's count.
 */
#include "platform/text/icu_names.h"

#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace orva::icu_names {

using Failure = DateFormatFailure;

std::variant<icu::Locale, Failure> localeNamed(std::string_view id) {
  // A NUL would cut the id short.
  if (id.empty() || id.size() >= ULOC_FULLNAME_CAPACITY ||
      id.find('\0') != std::string_view::npos) {
    return Failure{Failure::Kind::badLocale, "unusable locale id"};
  }
  // The view need not end in a NUL, which createFromName requires, hence the std::string copy.
  icu::Locale locale = icu::Locale::createFromName(std::string(id).c_str());
  if (locale.isBogus()) return Failure{Failure::Kind::badLocale, "unreadable locale id"};
  return locale;
}

std::variant<std::unique_ptr<icu::TimeZone>, Failure> timeZoneNamed(std::string_view id) {
  // ICU hands over a new zone object that the caller must delete, so it goes straight into a
  // unique_ptr.
  if (id.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())))));
  // ICU answers an unknown id with its "Etc/Unknown" zone rather than nothing.
  if (!zone || *zone == icu::TimeZone::getUnknown()) {
    return Failure{Failure::Kind::badTimeZone, "unknown time zone"};
  }
  return zone;
}

std::variant<LocaleAndZone, Failure> localeAndZone(std::string_view localeID,
                                                   std::string_view zoneID) {
  auto locale = localeNamed(localeID);
  // Returning here skips the zone lookup, so two bad names are reported as badLocale.
  if (auto* problem = std::get_if<Failure>(&locale)) return std::move(*problem);
  auto zone = timeZoneNamed(zoneID);
  if (auto* problem = std::get_if<Failure>(&zone)) return std::move(*problem);
  return LocaleAndZone{std::get<icu::Locale>(std::move(locale)),
                       std::get<std::unique_ptr<icu::TimeZone>>(std::move(zone))};
}

// Rounds down on both sides of the epoch: -1.5 ms becomes -2, where a plain cast would give -1 and
// so a later time.
UDate millisecondsOf(Date date) {
  return static_cast<UDate>(
      std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

}  // namespace orva::icu_names
