#pragma once

#include <cstddef>
#include <cstdint>

namespace orva {

// The sound sender's drop rule under back-pressure: a sound frame is dropped when the bytes still
// waiting in the connection would take more than 0.4 s to drain at the combined sound and video
// rate, counted as at least 1,000,000 bit/s. Late sound is worse than a gap: the phone conceals
// a gap, but sound that falls behind the picture stays behind.
struct AudioSendBacklog {
  static constexpr std::int64_t kSlowestDrainBitrate = 1'000'000;
  // 0.4 s, as a fraction, so that the comparison is exact in integers.
  static constexpr std::uint64_t kMostDrainTenths = 4;

  // True: drop the frame. Rates in bit/s; negative ones count as 0.
  static bool dropsFrame(std::size_t queuedBytes, std::int64_t audioBitrate,
                         std::int64_t videoBitrate);
};

}  // namespace orva
