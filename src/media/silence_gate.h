#pragma once

#include <cstdint>

namespace orva {

// Decides, buffer by buffer, whether the captured sound is worth sending: after 0.3 s of
// uninterrupted quiet nothing more is sent until sound comes back, so a silent computer costs
// the phone's network nothing. Its time is the sound's own, counted in frames.
class SilenceGate {
 public:
  // Quieter than this (a peak in dB of full scale) counts as silence.
  static constexpr float kQuietBelowDB = -100.0f;
  // Quiet this long (in seconds) and more is withheld.
  static constexpr double kQuietSeconds = 0.3;

  enum class Verdict : std::uint8_t {
    pass,      // encode and send the buffer
    resume,    // first sound after withheld quiet: reset the encoder, mark a gap, then send
    withhold,  // drop the buffer
  };

  // A peak that is not a number counts as sound; with a sample rate of 0 or less the quiet time
  // does not grow.
  Verdict feed(float peakDB, std::int64_t frames, double sampleRate);

  bool isSilent() const { return isSilent_; }
  double quiet() const { return quiet_; }

 private:
  bool isSilent_ = false;
  double quiet_ = 0;
};

}  // namespace orva
