#pragma once

#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/utypes.h>

#include <memory>
#include <string_view>
#include <variant>

#include "platform/dispatch/clock.h"
#include "platform/text/date_format_failure.h"

namespace orva::icu_names {

// The ICU locale of an id such as "ko_KR". An empty id would be ICU's root locale, whose
// phrases and times follow no language's habits, so it is refused like an unreadable one.
std::variant<icu::Locale, DateFormatFailure> localeNamed(std::string_view id);

// The time zone of an IANA id; the user's own for an empty id.
std::variant<std::unique_ptr<icu::TimeZone>, DateFormatFailure> timeZoneNamed(std::string_view id);

// Both of a formatter's names, looked up together: the first failure wins.
struct LocaleAndZone {
  icu::Locale locale;
  std::unique_ptr<icu::TimeZone> zone;
};
std::variant<LocaleAndZone, DateFormatFailure> localeAndZone(std::string_view localeID,
                                                             std::string_view zoneID);

// A date as ICU counts it: milliseconds since the Unix epoch.
UDate millisecondsOf(Date date);

}  // namespace orva::icu_names
