#include "platform/text/short_time_formatter.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdint>

namespace orva {
namespace {

using Failure = ShortTimeFormatter::Failure;

UDate millisecondsOf(Date date) {
  return static_cast<UDate>(
      std::chrono::floor<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

std::variant<icu::Locale, Failure> localeNamed(std::string_view id) {
  // An empty id would be ICU's root locale, whose times follow no country's habits; a NUL would
  // cut the id short.
  if (id.empty() || id.size() >= ULOC_FULLNAME_CAPACITY ||
      id.find('\0') != std::string_view::npos) {
    return Failure{Failure::Kind::badLocale, "unusable locale id"};
  }
  icu::Locale locale = icu::Locale::createFromName(std::string(id).c_str());
  if (locale.isBogus()) return Failure{Failure::Kind::badLocale, "unreadable locale id"};
  return locale;
}

std::variant<std::unique_ptr<icu::TimeZone>, Failure> timeZoneNamed(std::string_view id) {
  if (id.empty()) return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size())))));
  // ICU answers an unknown id with its "Etc/Unknown" zone rather than nothing.
  if (!zone || *zone == icu::TimeZone::getUnknown()) {
    return Failure{Failure::Kind::badTimeZone, "unknown time zone"};
  }
  return zone;
}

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
