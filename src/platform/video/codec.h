#pragma once

#include <cstdint>
#include <string_view>

namespace orva::video {

// The two video codecs the phone decodes.
enum class Codec : std::uint8_t { h264, hevc };

constexpr std::string_view codecName(Codec codec) {
  return codec == Codec::hevc ? "HEVC" : "H.264";
}

}  // namespace orva::video
