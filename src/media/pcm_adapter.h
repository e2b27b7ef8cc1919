#pragma once

#include <optional>
#include <vector>

#include "platform/audio/pcm_buffer.h"

namespace orva {

// Converts captured sound of one format into the encoder's: 32-bit float samples at its rate
// and channel count. Kept while the source format stays the same, because resampling carries
// its position and last frame from one buffer into the next.
class PcmAdapter {
 public:
  PcmAdapter(audio::PcmFormat from, audio::PcmFormat to);

  const audio::PcmFormat& from() const { return from_; }

  // The buffer in the target format; nothing when it yields no frame.
  std::optional<audio::PcmBuffer> convert(const audio::PcmBuffer& buffer);

 private:
  std::vector<float> remixed(const audio::PcmBuffer& buffer) const;
  std::vector<float> resampled(const std::vector<float>& frames);

  const audio::PcmFormat from_;
  const audio::PcmFormat to_;
  // Resampling: where the next output frame lies, in source frames from the start of the next
  // buffer (-1 is the previous buffer's last frame), and that last frame.
  double position_ = 0;
  std::vector<float> lastFrame_;
};

}  // namespace orva
