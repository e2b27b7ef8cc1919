#include "media/audio_send_backlog.h"

#include <algorithm>
#include <limits>

namespace orva {

bool AudioSendBacklog::dropsFrame(std::size_t queuedBytes, std::int64_t audioBitrate,
                                  std::int64_t videoBitrate) {
  if (queuedBytes == 0) return false;
  const auto audio = static_cast<std::uint64_t>(std::max<std::int64_t>(audioBitrate, 0));
  const auto video = static_cast<std::uint64_t>(std::max<std::int64_t>(videoBitrate, 0));
  const std::uint64_t rate = std::max<std::uint64_t>(audio + video, kSlowestDrainBitrate);
  // queued × 8 / rate > 4/10, that is queued × 80 > rate × 4: no division, so no rounding. A
  // backlog too large to multiply drains in far more than 0.4 s at any rate this can be.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (queuedBytes > kMax / 80) return true;
  if (rate > kMax / kMostDrainTenths) return false;
  return static_cast<std::uint64_t>(queuedBytes) * 80 > rate * kMostDrainTenths;
}

}  // namespace orva
