#pragma once

#include <string>

namespace orva {

// Why one of the ICU date formatters could not be built or could not write a date.
struct DateFormatFailure {
  enum class Kind {
    badLocale,    // the locale id is empty, too long or not one ICU can read
    badTimeZone,  // no time zone has that id
    unavailable,  // ICU could not build its formatter or calendar (its data is missing)
    formatting,   // ICU could not count or write this date
  };
  Kind kind = Kind::unavailable;
  std::string description;
  friend bool operator==(const DateFormatFailure&, const DateFormatFailure&) = default;
};

}  // namespace orva
