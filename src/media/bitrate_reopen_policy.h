#pragma once

#include <chrono>
#include <cstdint>

#include "platform/dispatch/clock.h"

namespace orva {

// When an encoder that takes a new bit rate only by being opened again is reopened. Every
// opening starts with a key frame, the costliest picture there is, and the flow control cuts the
// rate every half second while the network falls behind: reopening each time would fill a
// congested link with key frames. So openings are at least two seconds apart and the rate
// wanted last is the one taken; small steps wait until they add up to a fifth.
class BitrateReopenPolicy {
 public:
  static constexpr Duration kMinimumSpacing = std::chrono::seconds(2);

  explicit BitrateReopenPolicy(Uptime openedAt) : openedAt_(openedAt) {}

  // The encoder was opened, or an opening was tried, at `at`.
  void opened(Uptime at) { openedAt_ = at; }

  // Whether to reopen at `now`, running at `running` bits per second and wanting `wanted`.
  bool shouldReopen(std::int64_t running, std::int64_t wanted, Uptime now) const;

  // A change worth a key frame of its own: a fifth or more either way.
  static bool worthReopening(std::int64_t running, std::int64_t wanted);

 private:
  Uptime openedAt_;
};

}  // namespace orva
