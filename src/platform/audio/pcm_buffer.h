#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orva::audio {

// The layout of captured sound: interleaved samples, one frame holding one sample per channel.
struct PcmFormat {
  enum class Sample : std::uint8_t { float32, int16 };

  double sampleRate = 0;
  int channels = 0;
  Sample sample = Sample::float32;

  friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// A run of captured sound. Only the vector of the format's sample kind holds samples.
struct PcmBuffer {
  PcmFormat format;
  std::vector<float> floats;
  std::vector<std::int16_t> shorts;

  std::size_t sampleCount() const {
    return format.sample == PcmFormat::Sample::float32 ? floats.size() : shorts.size();
  }
  std::size_t frames() const {
    return format.channels > 0 ? sampleCount() / static_cast<std::size_t>(format.channels) : 0;
  }
};

}  // namespace orva::audio
