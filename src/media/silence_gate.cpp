#include "media/silence_gate.h"

#include <algorithm>

namespace orva {

SilenceGate::Verdict SilenceGate::feed(float peakDB, std::int64_t frames, double sampleRate) {
  // Written as "below", so that a peak that is not a number (no comparison holds) is sound.
  if (peakDB < kQuietBelowDB) {
    if (sampleRate > 0)
      quiet_ += static_cast<double>(std::max<std::int64_t>(frames, 0)) / sampleRate;
    if (quiet_ >= kQuietSeconds) {
      isSilent_ = true;
      return Verdict::withhold;
    }
    return isSilent_ ? Verdict::withhold : Verdict::pass;
  }
  quiet_ = 0;
  if (isSilent_) {
    isSilent_ = false;
    return Verdict::resume;
  }
  return Verdict::pass;
}

}  // namespace orva
