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

using icu_names::localeNamed;
using icu_names::millisecondsOf;
using icu_names::timeZoneNamed;

using Failure = ShortTimeFormatter::Failure;

}  // namespace

struct ShortTimeFormatter::Parts {
  std::unique_ptr<icu::DateFormat> format;
};

ShortTimeFormatter::ShortTimeFormatter(std::string_view localeID, std::string_view timeZone) {
  auto locale = localeNamed(localeID);
  if (auto* problem = std::get_if<Failure>(&locale)) {
    failure_ = std::move(*problem);
    return;
  }
  auto zone = timeZoneNamed(timeZone);
  if (auto* problem = std::get_if<Failure>(&zone)) {
    failure_ = std::move(*problem);
    return;
  }
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, std::get<icu::Locale>(locale)));
  if (!format) {
    failure_ = Failure{Failure::Kind::unavailable, "no time format for the locale"};
    return;
  }
  format->adoptTimeZone(std::get<std::unique_ptr<icu::TimeZone>>(zone).release());
  parts_ = std::make_unique<Parts>(Parts{std::move(format)});
}

ShortTimeFormatter::~ShortTimeFormatter() = default;
ShortTimeFormatter::ShortTimeFormatter(ShortTimeFormatter&&) noexcept = default;
ShortTimeFormatter& ShortTimeFormatter::operator=(ShortTimeFormatter&&) noexcept = default;

ShortTimeFormatter::Time ShortTimeFormatter::time(Date date) const {
  if (failure_) return *failure_;
  if (!parts_) return Failure{Failure::Kind::unavailable, "moved from"};
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text;
  parts_->format->format(millisecondsOf(date), text, nullptr, status);
  if (U_FAILURE(status)) return Failure{Failure::Kind::formatting, u_errorName(status)};
  std::string written;
  text.toUTF8String(written);
  return written;
}

}  // namespace orva
