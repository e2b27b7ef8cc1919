#pragma once

#include <string>

#include "platform/dispatch/clock.h"

namespace orva {

// The time left until `until` as minutes and two-digit seconds ("4:05"), cut towards zero and
// never below "0:00".
std::string remainingTime(Date until, Date now);

}  // namespace orva
