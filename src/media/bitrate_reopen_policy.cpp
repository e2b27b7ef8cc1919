/*
 * Compares the time since the last opening first, then the ratio of the wanted rate to the running
 * one.
 */
#include "media/bitrate_reopen_policy.h"

#include <algorithm>

namespace orva {

bool BitrateReopenPolicy::shouldReopen(std::int64_t running, std::int64_t wanted,
                                       Uptime now) const {
  return now - openedAt_ >= kMinimumSpacing && worthReopening(running, wanted);
}

bool BitrateReopenPolicy::worthReopening(std::int64_t running, std::int64_t wanted) {
  // Counting a running rate below 1 as 1 avoids division by zero.
  const double ratio =
      static_cast<double>(wanted) / static_cast<double>(std::max<std::int64_t>(running, 1));
  // From 10,000,000, a wanted 8,000,000 gives 0.8 and passes; 9,000,000 does not.
  return ratio <= 0.8 || ratio >= 1.2;
}

}  // namespace orva
