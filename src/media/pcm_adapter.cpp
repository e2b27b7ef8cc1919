#include "media/pcm_adapter.h"

#include <cmath>

namespace orva {

using audio::PcmBuffer;
using audio::PcmFormat;

PcmAdapter::PcmAdapter(PcmFormat from, PcmFormat to) : from_(from), to_(to) {}

std::optional<PcmBuffer> PcmAdapter::convert(const PcmBuffer& buffer) {
  if (!(buffer.format == from_) || to_.channels <= 0 || from_.channels <= 0 ||
      !(from_.sampleRate > 0) || !(to_.sampleRate > 0)) {
    return std::nullopt;
  }
  PcmBuffer out;
  out.format = to_;
  out.format.sample = PcmFormat::Sample::float32;
  out.floats = from_.sampleRate == to_.sampleRate ? remixed(buffer) : resampled(remixed(buffer));
  if (out.floats.empty()) return std::nullopt;
  return out;
}

// Each source frame in the target's channel layout: mono is copied to every channel, many
// channels become one by their mean, and otherwise the channels are taken in order (a layout in
// WAV order starts with front left and front right), missing ones silent.
std::vector<float> PcmAdapter::remixed(const PcmBuffer& buffer) const {
  const auto inChannels = static_cast<std::size_t>(from_.channels);
  const auto outChannels = static_cast<std::size_t>(to_.channels);
  const std::size_t frames = buffer.frames();
  const bool isFloat = from_.sample == PcmFormat::Sample::float32;
  auto sample = [&](std::size_t frame, std::size_t channel) {
    const std::size_t index = frame * inChannels + channel;
    return isFloat ? buffer.floats[index] : static_cast<float>(buffer.shorts[index]) / 32768.0f;
  };
  std::vector<float> out(frames * outChannels);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    float* target = out.data() + frame * outChannels;
    if (outChannels == 1) {
      float sum = 0;
      for (std::size_t channel = 0; channel < inChannels; ++channel) sum += sample(frame, channel);
      target[0] = sum / static_cast<float>(inChannels);
      continue;
    }
    for (std::size_t channel = 0; channel < outChannels; ++channel) {
      if (inChannels == 1) {
        target[channel] = sample(frame, 0);
      } else {
        target[channel] = channel < inChannels ? sample(frame, channel) : 0.0f;
      }
    }
  }
  return out;
}

// Linear interpolation between neighbouring frames, across buffer boundaries.
std::vector<float> PcmAdapter::resampled(const std::vector<float>& frames) {
  const auto channels = static_cast<std::size_t>(to_.channels);
  const std::size_t count = frames.size() / channels;
  std::vector<float> out;
  if (count == 0) return out;
  out.reserve((static_cast<std::size_t>(
                   std::ceil(static_cast<double>(count) * to_.sampleRate / from_.sampleRate)) +
               64) *
              channels);
  auto frameAt = [&](std::ptrdiff_t index) {
    return index < 0 ? lastFrame_.data()
                     : frames.data() + static_cast<std::size_t>(index) * channels;
  };
  if (lastFrame_.empty()) position_ = std::max(position_, 0.0);
  const double step = from_.sampleRate / to_.sampleRate;
  const auto lastIndex = static_cast<double>(count - 1);
  double position = position_;
  for (; position <= lastIndex; position += step) {
    const auto index = static_cast<std::ptrdiff_t>(std::floor(position));
    const auto fraction = static_cast<float>(position - static_cast<double>(index));
    const float* before = frameAt(index);
    const float* after = fraction > 0 ? frameAt(index + 1) : before;
    for (std::size_t channel = 0; channel < channels; ++channel) {
      out.push_back(before[channel] + (after[channel] - before[channel]) * fraction);
    }
  }
  position_ = position - static_cast<double>(count);
  lastFrame_.assign(frameAt(static_cast<std::ptrdiff_t>(count - 1)),
                    frameAt(static_cast<std::ptrdiff_t>(count - 1)) + channels);
  return out;
}

}  // namespace orva
