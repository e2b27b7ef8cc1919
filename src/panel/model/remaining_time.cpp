/*
 * Formats a countdown; minutes are not folded into hours, so 3725 seconds left reads "62:05".
 */
#include "panel/model/remaining_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace orva {

std::string remainingTime(Date until, Date now) {
  const auto seconds = std::max<std::int64_t>(
      0, std::chrono::duration_cast<std::chrono::seconds>(until - now).count());
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

}  // namespace orva
