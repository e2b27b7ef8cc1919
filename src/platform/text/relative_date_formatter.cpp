/*
 * Builds an ICU formatter and a Gregorian calendar once, then words dates relative to a given now.
 * The constructor ends with either parts_ or failure_ set, and phrase() checks both before going
 * on. phrase() caps the date at now, has spanBetween() reduce the distance to one unit on a clone
 * of the calendar, and passes the negated count to ICU.
 */
#include "platform/text/relative_date_formatter.h"

#include "platform/text/icu_names.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace orva {
namespace {

using icu_names::localeAndZone;
using icu_names::millisecondsOf;

using Failure = RelativeDateFormatter::Failure;

// A whole number of one unit.
struct Span {
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  std::int32_t count = 0;
};

Failure icuFailure(Failure::Kind kind, UErrorCode status) {
  return Failure{kind, u_errorName(status)};
}

// Counts from `then` towards `now` (not before it) on `calendar`, largest unit first; each
// count moves the calendar on by what it counted, so the next one counts only the rest.
std::variant<Span, Failure> spanBetween(icu::Calendar& calendar, UDate then, UDate now) {
  UErrorCode status = U_ZERO_ERROR;
  calendar.setTime(then, status);
  const auto count = [&](UCalendarDateFields field) {
    // Once a call has failed, the remaining counts are 0, so the chain falls through to the
    // seconds branch and the single status check at the end reports the error.
    return U_SUCCESS(status) ? calendar.fieldDifference(now, field, status) : 0;
  };
  Span span;
  if (const std::int32_t years = count(UCAL_YEAR); years >= 1) {
    span = {UDAT_REL_UNIT_YEAR, years};
  } else if (const std::int32_t months = count(UCAL_MONTH); months >= 1) {
    span = {UDAT_REL_UNIT_MONTH, months};
  } else if (const std::int32_t days = count(UCAL_DATE); days >= 7) {
    // Years and months were 0 and did not move the calendar, so days is the whole distance: 17
    // days give 17 / 7 = 2 weeks, and the other 3 are dropped.
    span = {UDAT_REL_UNIT_WEEK, days / 7};
  } else if (days >= 1) {
    // Reuses the days counted above; a second count would give 0, as the calendar has already
    // moved on by them.
    span = {UDAT_REL_UNIT_DAY, days};
  } else if (const std::int32_t hours = count(UCAL_HOUR_OF_DAY); hours >= 1) {
    span = {UDAT_REL_UNIT_HOUR, hours};
  } else if (const std::int32_t minutes = count(UCAL_MINUTE); minutes >= 1) {
    span = {UDAT_REL_UNIT_MINUTE, minutes};
  } else {
    span = {UDAT_REL_UNIT_SECOND, count(UCAL_SECOND)};
  }
  if (U_FAILURE(status)) return icuFailure(Failure::Kind::formatting, status);
  return span;
}

}  // namespace

struct RelativeDateFormatter::Parts {
  std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
  // Each phrase counts on a copy, as counting moves a calendar.
  std::unique_ptr<icu::Calendar> calendar;
};

RelativeDateFormatter::RelativeDateFormatter(std::string_view localeID, std::string_view timeZone) {
  auto names = localeAndZone(localeID, timeZone);
  if (auto* problem = std::get_if<Failure>(&names)) {
    failure_ = std::move(*problem);
    return;
  }
  auto& [locale, zone] = std::get<icu_names::LocaleAndZone>(names);
  UErrorCode status = U_ZERO_ERROR;
  auto parts = std::make_unique<Parts>();
  parts->formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
      locale, nullptr, UDAT_STYLE_SHORT, UDISPCTX_CAPITALIZATION_FOR_MIDDLE_OF_SENTENCE, status);
  if (U_SUCCESS(status)) {
    // The calendar adopts the zone, hence release(). If the formatter failed, this is skipped and
    // the zone is still freed by its unique_ptr.
    parts->calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), status);
  }
  if (U_FAILURE(status)) {
    failure_ = icuFailure(Failure::Kind::unavailable, status);
    return;
  }
  // Reached only when both parts were built, so parts_ is never half filled.
  parts_ = std::move(parts);
}

// Defaulted here rather than in the header because deleting through unique_ptr needs Parts to be a
// complete type.
RelativeDateFormatter::~RelativeDateFormatter() = default;
RelativeDateFormatter::RelativeDateFormatter(RelativeDateFormatter&&) noexcept = default;
RelativeDateFormatter& RelativeDateFormatter::operator=(RelativeDateFormatter&&) noexcept = default;

RelativeDateFormatter::Phrase RelativeDateFormatter::phrase(Date date, Date now) const {
  if (failure_) return *failure_;
  // A move empties parts_ but sets no failure_, so a moved-from formatter is caught here.
  if (!parts_) return Failure{Failure::Kind::unavailable, "moved from"};
  std::unique_ptr<icu::Calendar> calendar(parts_->calendar->clone());
  if (!calendar) return Failure{Failure::Kind::unavailable, "out of memory"};
  // Capping before rounding keeps then at or before now, as spanBetween() requires; a future date
  // counts 0 seconds.
  const UDate then = millisecondsOf(std::min(date, now));
  const auto span = spanBetween(*calendar, then, millisecondsOf(now));
  if (const auto* problem = std::get_if<Failure>(&span)) return *problem;

  const Span& counted = std::get<Span>(span);
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text;
  // Negative looks back; even a count of 0 is given a sign (-0.0), so it reads "0 sec. ago" and
  // never "in 0 sec.".
  parts_->formatter->formatNumeric(-static_cast<double>(counted.count), counted.unit, text, status);
  if (U_FAILURE(status)) return icuFailure(Failure::Kind::formatting, status);
  std::string phrase;
  text.toUTF8String(phrase);
  return phrase;
}

}  // namespace orva
