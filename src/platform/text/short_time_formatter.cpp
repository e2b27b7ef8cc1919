/*
 * Builds one ICU short time format for a locale and zone, then writes times of day with it. The
 * constructor leaves either parts_ or failure_ set; time() returns a stored failure before it
 * touches the format.
 */
#include "platform/text/short_time_formatter.h"

#include "platform/text/icu_names.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdint>

namespace orva {
namespace {

using icu_names::localeAndZone;
using icu_names::millisecondsOf;

using Failure = ShortTimeFormatter::Failure;

}  // namespace

struct ShortTimeFormatter::Parts {
  std::unique_ptr<icu::DateFormat> format;
};

ShortTimeFormatter::ShortTimeFormatter(std::string_view localeID, std::string_view timeZone) {
  auto names = localeAndZone(localeID, timeZone);
  if (auto* problem = std::get_if<Failure>(&names)) {
    failure_ = std::move(*problem);
    return;
  }
  auto& [locale, zone] = std::get<icu_names::LocaleAndZone>(names);
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
  // This ICU factory signals failure with null and gives no status code, so the description is a
  // fixed text.
  if (!format) {
    failure_ = Failure{Failure::Kind::unavailable, "no time format for the locale"};
    return;
  }
  // The format takes ownership of the zone. Without this call it would write times in the default
  // zone, whatever timeZone said.
  format->adoptTimeZone(zone.release());
  parts_ = std::make_unique<Parts>(Parts{std::move(format)});
}

// Needs the complete Parts above, so it cannot be defaulted in the header.
ShortTimeFormatter::~ShortTimeFormatter() = default;
ShortTimeFormatter::ShortTimeFormatter(ShortTimeFormatter&&) noexcept = default;
ShortTimeFormatter& ShortTimeFormatter::operator=(ShortTimeFormatter&&) noexcept = default;

ShortTimeFormatter::Time ShortTimeFormatter::time(Date date) const {
  if (failure_) return *failure_;
  // Catches a moved-from formatter, whose parts_ is null although failure_ may be empty.
  if (!parts_) return Failure{Failure::Kind::unavailable, "moved from"};
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text;
  // The null argument asks for no field positions; this overload is used because it reports errors
  // through status.
  parts_->format->format(millisecondsOf(date), text, nullptr, status);
  if (U_FAILURE(status)) return Failure{Failure::Kind::formatting, u_errorName(status)};
  std::string written;
  text.toUTF8String(written);
  return written;
}

}  // namespace orva
