#pragma once

#include <chrono>

#include "platform/dispatch/clock.h"

namespace orva {

// Stored records and the phone count dates in seconds since 2001-01-01 00:00:00 UTC.
inline constexpr std::chrono::seconds kReferenceDateSinceUnixEpoch{978'307'200};

inline Date referenceDate() { return Date{kReferenceDateSinceUnixEpoch}; }

inline double secondsSinceReferenceDate(Date date) {
  return std::chrono::duration<double>(date - referenceDate()).count();
}

inline Date dateFromSecondsSinceReferenceDate(double seconds) {
  return referenceDate() +
         std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

}  // namespace orva
