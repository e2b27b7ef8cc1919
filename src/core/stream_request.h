#pragma once

#include <cstdint>
#include <optional>

#include "protocol/client_message.h"
#include "values/screen_fit_size.h"

namespace orva {

// The stream a phone wants, or the one that runs.
struct StreamRequest {
  std::optional<std::uint32_t> displayID;
  StreamQuality quality = StreamQuality::high;
  int fps = 60;
  VideoCodec codec = VideoCodec::hevc;
  std::optional<ScreenFit::Size> fit;
  friend bool operator==(const StreamRequest&, const StreamRequest&) = default;
};

}  // namespace orva
